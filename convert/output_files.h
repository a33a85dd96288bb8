// The files a batch makes in the output folder. A finished video is never
// replaced: a number is used only when neither of its names is there, the
// engine writes under a hidden name of this process, and the file gets its
// final name only once it has been checked, by a rename that never replaces
// anything. Hidden files of processes that no longer run are removed.
#pragma once

#include <set>
#include <string>

// The hidden name a file of this process is written under before it is
// checked: "<folder>/.tavelo-part-<pid>-<name>" for "<folder>/<name>".
std::string PartialOutputPath(const std::string& finalPath, long pid);
std::string PartialOutputPath(const std::string& finalPath);  // this process

// The hidden name a checked and flushed video waits under while its
// thumbnail gets its final name: "<folder>/.tavelo-done-<pid>-<name>". What
// a killed run leaves under this name is complete; the next start gives it
// its final name.
std::string FinishedOutputPath(const std::string& finalPath, long pid);
std::string FinishedOutputPath(const std::string& finalPath);  // this process

// The process id in a hidden name of PartialOutputPath, or 0 when the name
// is not one.
long PartialOutputOwner(const std::string& name);
// The same for FinishedOutputPath; *finalName gets the name it stands for.
long FinishedOutputOwner(const std::string& name, std::string* finalName = nullptr);

// Removes the hidden files of PartialOutputPath in folder whose process no
// longer runs (and this process's own, which can only be left by an earlier
// process of the same id). Only regular files, never through a link; files
// of a running process are left alone. Returns how many were removed.
int RemoveOutputLeftovers(const std::string& folder);

// The names in folder, in lower case (the PSP's FAT ignores letter case, and
// so does the choice of a free number). Links count, whether or not they
// lead anywhere.
std::set<std::string> LowerCaseNamesIn(const std::string& folder);

// Whether "M4V%05d.MP4" or "M4V%05d.THM" of number is among the lower-case names.
bool VideoNumberTaken(const std::set<std::string>& lowerNames, int number, bool* mp4 = nullptr,
                      bool* thm = nullptr);

// Gives the checked file at from its final name to without replacing
// anything there (a file, a link, a folder). 0, or the errno (EEXIST when the
// name is taken).
int RenameNoReplace(const std::string& from, const std::string& to);

// Opens path for writing as a new file, never through a link and never over
// an existing file (O_CREAT | O_EXCL | O_NOFOLLOW): -1 with errno set when
// the name is taken. The caller closes the descriptor.
int CreateNewFile(const std::string& path);

// A file this process made in an output folder, held open from the moment
// it was created (exclusively, never through a link) until it has its final
// name. Everything that writes or reads it goes through the descriptor, so
// nobody can put another file, a link or a pipe in its place on the way;
// the name is only looked at again to move or remove it, and only while it
// still leads to this file.
class OwnOutputFile {
  public:
    OwnOutputFile() = default;
    ~OwnOutputFile();
    OwnOutputFile(const OwnOutputFile&) = delete;
    OwnOutputFile& operator=(const OwnOutputFile&) = delete;

    // Creates path. A regular file of an earlier process of the same id
    // under that name is removed first. 0, or the errno (EEXIST: a link, a
    // folder or another kind of file is there).
    int Create(const std::string& path);
    bool IsOpen() const { return m_fd >= 0; }
    // The name it has now.
    const std::string& Path() const { return m_path; }
    // A path that opens this very file ("/proc/self/fd/N"): the engine
    // writes and the checks read through it, whatever happens to the name.
    std::string DescriptorPath() const;
    // Bytes in the file; 0 when it cannot be read.
    long long Size() const;
    // Flushes the file's data to the medium. 0 or the errno.
    int Sync();
    // Whether path is still this file.
    bool IsAt(const std::string& path) const;
    // Gives the file the name path, never replacing anything there. 0, the
    // errno (EEXIST when the name is taken), or ESTALE when the current name
    // no longer leads to this file.
    int MoveTo(const std::string& path);
    // Removes the name when it still leads to this file, and closes it.
    void Remove();
    // Closes the descriptor; the file stays.
    void Close();

  private:
    int m_fd = -1;
    std::string m_path;
    unsigned long long m_dev = 0, m_ino = 0;
};

// Flushes folder's entries (a rename, a new name) to the medium. 0 or the errno.
int SyncFolder(const std::string& folder);

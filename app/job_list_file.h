// The job list kept between runs of the program: which files, in which
// order, with their trims, the thumbnails grabbed by hand and what the last
// batch did with each. Written when the main window closes and read at the
// next start. Plain text, one "key=value" line per field, one block per
// job; written to a scratch file beside it and renamed over it, so a crash
// leaves either the old list or the new one.
#pragma once

#include <string>
#include <vector>

#include "app/model.h"

// What the last batch did with a job (kept until the job changes).
enum class JobOutcome {
    None,          // not converted in this list's life
    Converted,     // converted; strOutputFile holds the output
    Stopped,       // stopped on request; the output holds what was written
    Failed,        // failed; the text says why
    NotConverted,  // the batch ended before this job
};

// "converted", "stopped", "failed", "not converted", "" for None.
const char* JobOutcomeKey(JobOutcome outcome);

struct SavedJob {
    std::string strFile;           // source path, UTF-8
    double dStartTime = 0.0;       // trim, seconds
    double dEndTime = 0.0;         // trim end, seconds; 0 = to the end
    std::string strGrabbedThumb;   // THM file grabbed by hand for this job; "" none
    JobOutcome outcome = JobOutcome::None;
    std::string strOutcomeText;    // the row's outcome line
    std::string strOutputFile;     // the MP4 of a converted or stopped job
    // The audio stream and subtitles chosen for the job; bTracks false: none
    // saved (the file had nothing to choose, or the list is older).
    bool bTracks = false;
    // The streams by their numbers among the file's streams of their kind,
    // from 1, as the user knows them ("audio track=2").
    int nAudioNumber = 0;          // 0: the first one
    int nSubtitleNumber = 0;       // 0: none from the file itself
    std::string strSubtitleFile;   // "" none
    std::string strSubtitleEncoding;  // chosen for the subtitle file; "" found from its bytes
    // Lists written before kept the streams' indexes in the file instead
    // ("audio stream=3"): read as written, with bStreamIndexes set, so that
    // they are taken with their old meaning once and numbered per kind when
    // the list is saved again. Also written so when the numbers are unknown.
    bool bStreamIndexes = false;
    int nAudioStream = -1;         // -1: the first one
    int nSubtitleStream = -1;      // -1: none from the file itself
    // The black bars cut off; lists written before jobs kept it load as
    // "auto", and "auto" is not written.
    CropChoice crop;
    // The title the user gave the job ("title="); "" none: the default one,
    // found again when the file is added back.
    std::string strTitle;
};

// "JobList.txt" beside the settings file (SettingsFilePath()).
std::string JobListFilePath();

// Writes the list atomically (scratch file in the same folder, flushed to
// disk, renamed over path); the folder is made when missing. False with the
// system's reason in *error when it could not be written; the old file is
// then left as it was.
bool SaveJobList(const std::string& path, const std::vector<SavedJob>& jobs, std::string* error = nullptr);

struct LoadedJobList {
    std::vector<SavedJob> jobs;  // every job that could be read, in order
    bool bFound = false;         // a file was there
    // The file could not be read as a whole. It is moved aside to
    // strDamagedCopy (so the next save does not destroy it); jobs holds
    // what could be read of it.
    bool bDamaged = false;
    std::string strDamagedCopy;
    std::string strError;  // what was wrong with it, or the system's reason
};

// Reads the list at path. A missing file is an empty list (bFound false).
LoadedJobList LoadJobList(const std::string& path);

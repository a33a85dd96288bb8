// Opens a web address or a local file with the desktop's default handler.
#pragma once

#include <string>

namespace platform {

// Result codes in the sense of the classic shell "open": above 32 means the
// address was handed to a handler; 32 and below name what went wrong (the
// link label turns them into its "Unable to open hyperlink" reasons).
constexpr int kOpenSucceeded = 33;
constexpr int kOpenFileNotFound = 2;    // empty or malformed address, missing local file
constexpr int kOpenNoAssociation = 31;  // no handler took it (or no desktop to ask)

// Hands the address to the desktop (xdg-open and friends, never a shell
// command line). An absolute path or a "file:" URL must name an existing
// file. Returns at once; the handler runs on its own.
int OpenAddress(const std::string& address);

// What a failed OpenAddress code means for the address, in the user's words
// ("the file is not there", "the desktop has no program set to open this
// kind of file"), to go after the name of what could not be opened.
std::string OpenFailureReason(int code, const std::string& address);

// The URL OpenAddress opens for the address: absolute paths become "file:"
// URLs, texts with a scheme stay as they are, a bare host name such as
// "www.example.org" gets "http://". Empty when the address is unusable.
std::string AddressToUrlText(const std::string& address);

}  // namespace platform

// Expansion of one distribution archive: a plain sequence of members, each a
// 26-byte header (name, unused bytes, compressed size) followed by the
// member's LZW code stream. Members whose extension is ".OTL" go to the
// typeface directory, all others to the program directory; each member
// shows one progress line on screen row 3.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "expand/archive_format.h"
#include "expand/lzw_decoder.h"

// Status of a member that the expansion refuses to write: a name that leaves
// its target directory (a drive, a leading backslash, a ".." above it), or
// an output path that is the archive being read. Nothing is written for
// such a member.
constexpr uint16_t RefusedMemberStatus = 5;

// Expands every member of the archive at archive_path (a DOS path such as
// "A:TN1.PRG") into the two directories (texts ending in a backslash).
// status: 0 when every member was expanded; 1 when memory was short, a
// member's code stream could not be decoded within its compressed size, or
// the archive could not be opened or closed; 100 when a header ended early;
// 101 when the disk filled; else the DOS code of the failed header read,
// create or write, or RefusedMemberStatus. On return row 3 is blank and the
// console window is the whole screen.
void ExpandArchive(std::string_view archive_path, std::string_view program_dir, std::string_view typeface_dir,
                   uint16_t& status);

// The decoder's refill while ExpandArchive runs: the next piece (at most
// 25,000 bytes) of the current member's compressed data, never more than its
// compressed size in all. Success with 0 bytes once the data are used up.
bool RefillInput(LzwDecoder& decoder);

// The progress line of a member: "Expanding:  NAME  To:  TARGET\NAME",
// upper-cased for display.
std::string ExpandingLine(std::string_view name, std::string_view target_dir);

// A member goes to the typeface directory when the extension of its name
// (from the first dot after any directory part, at most 4 characters) is
// ".OTL" exactly, upper case.
bool IsTypefaceMember(std::string_view name);

// A member name that stays below its target directory: no drive (":"), no
// leading "\" or "/", no ".." that climbs above the directory, and with a
// folder part a file at its end (SUB\ and SUB\. as stored name the
// folder). A folder part ("SUB\X.TXT") is used as it stands; the folder
// must exist.
bool StaysInTargetDirectory(std::string_view name);

// Why a member cannot be installed under its name. The expansion refuses a
// drive, a name from the root, a ".." above the target or a folder part
// without a file before it creates anything (StaysInTargetDirectory); the
// create fails on the others: control bytes, a part that is not a DOS file
// name (characters DOS refuses, more than one dot), a name that ends in no
// file ("" and "."), and a name field without its NUL, which gives an
// empty name.
// "\" and "/" both separate folders, as under DOS.
enum class MemberNameFault { None, FromRoot, Drive, ParentFolder, ControlByte, NotDosName, NoFile, NoNul };

// The fault of a name as taken from its field, the drive, root and ".."
// looked for first.
MemberNameFault FindMemberNameFault(std::string_view name);

// The folders below the target directory and the file that a sound member
// name stands for, letter case kept: "." and empty parts dropped, ".."
// taking back the folder before it ("A\..\X" is "X"). Empty when the name
// has a fault.
std::vector<std::string> MemberPathParts(std::string_view name);

// The file DOS finds for a sound member name: its parts as DOS names (8.3,
// upper case) joined by "\", so that two names DOS takes for one file
// give the same text. Empty when the name has a fault.
std::string MemberDosPath(std::string_view name);

// The fault of a header's name field; NoNul when the field holds no NUL.
MemberNameFault FindMemberNameFault(const ArchiveMemberHeader& header);

// "the name has a folder part" and so on, for messages.
const char* MemberNameFaultText(MemberNameFault fault);

// The texts inside the legacy track report: state codes, remark entries, the
// installer event form, list joining and number forms.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Remark lists are joined until the text passes this many characters.
inline constexpr std::size_t kRemarkJoinLimit = 2000;
// An installer event record longer than this is dropped.
inline constexpr std::size_t kInstallerEventMaxLength = 256;

// "10" + "13"/"17" when the download never started (13 when closeType is "13"),
// "16"/"15" while it ran (16 after a crash), the code as "%02d" when it failed,
// "00" when it is done and "99" for any other status.
std::string DownStateCode(int status, int code, const std::string& closeType, bool crashed);

// "20" + "00" done, "02"/"01"/"03" failed (code 5 cancelled, code 1, other),
// "04" running, "05" otherwise.
std::string InstallStateCode(int status, int code);

// One-member object text: {"key":"value"} for text, {"key":value} otherwise.
// Nothing is escaped; the entries travel as the text of a report member.
std::wstring RemarkEntry(const std::wstring& key, const std::wstring& value, bool isText);

// The remark form of an installer event record (at most 256 characters, holding
// ,"event" then ","time":" then ","data":"): "{" + the text from 7 to the event
// marker + the text between the event and time markers + "," + the time + "," +
// the rest after the data marker. False, and entry untouched, for a longer text,
// a missing marker, or markers that are out of order, overlap or leave the
// first slice before position 7.
bool InstallerEventEntry(const std::wstring& message, std::wstring& entry);

// The entries joined with ",", stopping once the text passes kRemarkJoinLimit
// characters; the result in UTF-8.
std::string JoinRemarks(const std::vector<std::wstring>& entries);

// The keys joined with ","; "-" when there are none.
std::string JoinKeys(const std::map<std::string, int>& counts);

// The bias (minutes, UTC = local + bias) in whole hours, halves away from zero,
// negated and printed as unsigned 32-bit: -480 gives "8", 300 gives "4294967291".
std::string TimeZoneText(int biasMinutes);

// Every decimal digit of text, in order.
std::string DigitsOf(const std::wstring& text);

// A stored integer field read back: the decimal text taken as unsigned 32-bit and
// reinterpreted as signed ("4294967295" gives -1). Empty or non-numeric text gives 0.
int FieldNumber(const std::string& text);

// text as a piece of a file name: every byte other than an ASCII letter, digit,
// "-", "_" or "." becomes "_", so a value never leaves the folder it is written to.
std::string FileNamePart(const std::string& text);

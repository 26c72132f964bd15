// A short account of a maker server journal for people: the requests by route,
// the analytics events in the order they arrived, and the reports posted.
#pragma once

#include <string>
#include <vector>

// The summary of the journal lines (one JSON object each; lines that are not
// are counted and passed over). Lines end with "\n".
std::string SummarizeJournal(const std::vector<std::string>& lines);

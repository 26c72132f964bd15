// Operating-system facts and services the download engine needs, in one include:
// machine counters, the time scale, who holds a file open, the package file and
// operations on package files by path.
#pragma once

#include "platform/engine_clock.h"
#include "platform/file_lockers.h"
#include "platform/package_file.h"
#include "platform/package_reader.h"
#include "platform/package_storage.h"
#include "platform/system_counters.h"

#pragma once

// Everything about .petpack archives: the check, the extraction, the tool runner and the rule
// for a safe entry path.
#include "library/petpack_archive_command.h"
#include "library/petpack_archive_extract.h"
#include "library/petpack_archive_limits.h"
#include "library/petpack_archive_path.h"
#include "library/petpack_archive_preflight.h"

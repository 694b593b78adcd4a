#pragma once

#include "export/ExportFormats.h"

// The contestant table's names, which are Windows-1251, in UTF-8 for the export formats.
ContestantNames ContestantNamesUtf8();

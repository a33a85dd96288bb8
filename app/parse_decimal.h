#pragma once

// The plain decimal conversion used for the settings: leading blanks
// skipped, optional sign, digits up to the first other character; no digits
// gives 0. Values beyond the int range saturate.
int ParseDecimal(const char* text);

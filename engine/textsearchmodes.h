#ifndef TEXTSEARCHMODES_H
#define TEXTSEARCHMODES_H

// Hyperscan where it can be used, else (and on request) a portable search
// that finds the same.
enum class TextSearcher { Hyperscan, Portable };

// How thousands of keywords are compiled. Hyperscan compiles many small
// parts fastest and scans a few large ones fastest: QuickFirst compiles a
// quick split to start on and, beside it, the fastest-scanning one that files
// start on once it is made (where the cores allow both at once); the others
// compile one split only.
enum class TextCompilePlan { QuickFirst, FastestOnly, QuickOnly };

// How letters compare: exactly, or ASCII letters in any letter case.
enum class TextLetterCase { Exact, AsciiCaseless };

#endif

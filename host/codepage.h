// The two DOS code pages a password or a name was written in before UTF-8.
#ifndef QARVEL_HOST_CODEPAGE_H
#define QARVEL_HOST_CODEPAGE_H

#include <string>

/// `text` (UTF-8) in code page `page` (437 or 850), one byte a character:
/// false when it is not UTF-8 or holds a character the page lacks.
bool to_codepage(const std::string &text, int page, std::string &out);
/// Bytes in code page `page` (437 or 850) as UTF-8.
std::string from_codepage(const std::string &bytes, int page);
/// True when `text` is well-formed UTF-8.
bool is_utf8(const std::string &text);

#endif

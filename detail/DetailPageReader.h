#pragma once
// Reading a title's detail page. The loader fetches the page, cuts the block
// and the poster address, shows the poster, and only then reads the rest with
// ReadDetailFields; so the pieces are separate calls in the order it needs them.
// Everything here works on byte texts (the raw page is still UTF-8; every
// field returned is GBK) and never throws.

#include <boost/regex.hpp>

#include "text/Text.h"

// What one detail page may yield, whatever the site sends: real pages hold a
// few short lines and a synopsis of a few hundred characters. Longer fields
// are cut (never inside a character); a longer address would name some other
// page when cut and reads as empty.
inline constexpr size_t kMaxDetailFieldBytes = 1024;
inline constexpr size_t kMaxCastBytes = 4096;
inline constexpr size_t kMaxSynopsisBytes = 16384;
inline constexpr size_t kMaxDetailAddressBytes = 4096;

// What a detail page says about its title. Each format is offered only when
// both its address and its link title are known (IsFormatOffered).
struct DetailFields {
    Text genre;
    Text year;
    Text region;
    Text language;
    Text director;
    Text cast;   // every name preceded by one space
    Text title;  // the window caption and TitleName
    Text address3gp;
    Text linkTitle3gp;
    Text addressMp4;
    Text linkTitleMp4;
    Text addressHdMp4;
    Text linkTitleHdMp4;
    Text synopsis;
};

// The characters of text whose class is kept, in their order. A byte of 127
// or more starts a two-byte character (one byte when it is the last); a byte
// below 127 is a letter, a digit or a symbol (everything else, controls too).
Text FilterCharacters(const Text& text, bool keepTwoByte, bool keepLetters, bool keepDigits, bool keepSymbols);

// The part of the raw page the fields are cut from.
Text CutDetailBlock(const Text& page);
// The poster's address as it stands in the raw block; empty when longer
// than kMaxDetailAddressBytes.
Text CutPosterAddress(const Text& block);

// Cuts every field to its limit above.
void CapDetailFields(DetailFields& fields);

// Every field but the poster, each within its limit. page is the raw page (the movie synopsis falls
// back on it), block is CutDetailBlock(page), detailPageUrl decides between a
// series and a movie page. detailRegex is recompiled with each pattern used.
DetailFields ReadDetailFields(const Text& page, const Text& block, const Text& detailPageUrl,
                              boost::regex& detailRegex);

// A format button is enabled only for a format with an address and a title.
bool IsFormatOffered(const Text& address, const Text& linkTitle);

// The text of the info box: the bare title, six labelled lines, then the
// synopsis under its own heading.
Text ComposeInfoText(const DetailFields& fields);

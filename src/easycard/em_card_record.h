// The EasyCard card record as the read reply carries it: the packed date of its two-byte fields
// and the card-data view, a labelled listing of the reply for the operator. The view keeps its
// own layout, which is not the record's: it is a diagnostic aid and nothing depends on it.
#pragma once

#include <string>
#include <string_view>

namespace ps {

// A number as the station's diagnostic texts write it: a blank before a number that is not
// negative, a minus sign before one that is.
std::string SignedText(long long v);
// " ( year, month, day )" of a packed date held little-endian in four hex digits (7 bits years
// since 1980, 4 bits month, 5 bits day); missing digits read as zeros.
std::string PackedDateText(std::string_view le4);
// The view of a read reply (the whole reply text, header included), with the identity expiry
// date text the caller decoded.
std::string EMCardInfoText(std::string_view reply, std::string_view dateText);

}  // namespace ps

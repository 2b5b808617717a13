// The career record's bytes in the career file.
//
// Every index the record holds is checked when a record comes from bytes: a
// record read from a file either lies inside the tables the career screens
// index, with only finite numbers, or is refused with a reason.
#pragma once

#include <cstddef>
#include <cstdint>

#include "car/setup/crew_chief.h"
#include "kit/state/career_record.h"

void careerRecordToBytes(const CareerRecord& record, std::uint8_t out[careerRecordBytes]);
// The record from its 968 bytes (more are ignored). False with the reason
// when the bytes are short or a field lies outside its range or is not a
// finite number; out is written only on success. A negative sponsor or
// challenger reads as none (20 and -1).
bool careerRecordFromBytes(const std::uint8_t* bytes, std::size_t size, CareerRecord* out, const char** error);

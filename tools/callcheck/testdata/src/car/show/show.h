/*
 * Declares showCar with CarRecord left incomplete, because record.h itself includes this header.
 */
#pragma once

namespace showWord {
constexpr int position = 1;
}  // namespace showWord

struct CarRecord;
void showCar(const CarRecord* car);

// How the run opens its record files: shared read/write when SHARE is loaded; without it
// a warning, or under a multitasker an orderly stop.
#pragma once

#include <cstdint>

namespace wendlo {

class Dos;
struct Console;

bool ShareInstalled(Dos& dos);
// Without a multitasker: SHARE is welcome, its absence only warned about.
void ShareOptional(Console& console, Dos& dos, uint8_t& FileOpenMode);
// Under a multitasker: returns only when SHARE is installed; otherwise stops the run.
void ShareRequired(Console& console, Dos& dos, uint8_t& FileOpenMode);

}  // namespace wendlo

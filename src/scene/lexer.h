// STUB until the reader lands
#pragma once
namespace lumivex { double parse_real_prefix(const char* text); }

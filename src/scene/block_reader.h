// STUB until the reader lands
#pragma once
#include "driver/settings.h"
namespace lumivex { object new_ray(const global_info& g); }

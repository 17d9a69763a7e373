// The localization record, for the engine locale, which reads the loaded catalog's locale names.
#pragma once

#include <cstdint>

#include "documents/quorl_localization.h"

struct cJSON;

struct QuorlLocalization {
  cJSON *catalog;               // owned; null before the first successful load
  const cJSON *selected;        // the selected locale's entry inside catalog
  const cJSON *default_locale;  // the default locale's entry inside catalog
  uint64_t revision;            // grows with every load and every change of selection
};

// What the pointer module and the cursor need of the fields: the field of an instance and
// showing a field's state again after its caret moved.
#pragma once

#include "ui_host/engine_ui_host_internal.h"

// The field slot of the instance, or null.
EngineUiHostField *engine_ui_host_field_of(EngineUiHost *host, EngineUiHandle instance);
// Shows the field's current text, caret, composition and selection (or its placeholder) in the
// scene; an area that has the keys scrolls to keep the caret in view.
void engine_ui_host_field_refresh(EngineUiHost *host, EngineUiHostField *field);

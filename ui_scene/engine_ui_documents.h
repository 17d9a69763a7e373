// What the scene uses of the documents half: the resolver's state record and call, the
// renderer's hook record and the hook types the backend hands in.
#pragma once

#include "documents/quorl_ui_render.h"
#include "documents/quorl_ui_resolve.h"
#include "documents/quorl_ui_scroll.h"

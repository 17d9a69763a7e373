// The ui_app executable.
#include "examples/ui_app/ui_app.h"

int main(int argc, char **argv) { return ui_app_main(argc, argv); }

// The ui_app program: ui_app manifest.json [script.json | --documents]. A package in a window,
// reloaded when its files change; headless under a test script; or the document check of its
// folder. QUORL_EXAMPLE_CHECK runs the example package's self-check in its window.
#pragma once

// The whole program. 2 for a wrong command line or a path too long; in run mode the host's
// status, 1 when the start failed; in the test modes 0 only when the test finished and passed.
int ui_app_main(int argc, char **argv);

// Applies the script's "motion", "clock" and "zone" to the scene (start-up, after the UI host
// is attached). A motion that is not "full", "reduce" or "off" is kept as the run's motion error.
struct EngineUi;
struct cJSON;
void script_motion(EngineUi *scene);
// The whole script run: posted by the event filter at the first frame event; ends the program.
void run_script(void *user);
// A point of a press: a string names a drawn component (the centre of its nth, 0 the topmost); an
// array of exactly two finite numbers is x, y. 0 for anything else.
int script_point(EngineUi *scene, const cJSON *value, int nth, double point[2], double view_width,
                 double view_height);
// The self-check of the example package in its window; ends the program.
void check(void *user);

// The document check of ui_app ("--documents"): every UI document under the package's folder,
// to four levels below it, is rendered at 1x and 2x with the application's hooks, and each
// refusal is printed on standard output. Reads app.folder and app.assets. Main thread only.
#pragma once

#include <cstddef>

constexpr int UI_APP_DOCUMENT_DEPTH = 3;         // folders entered while depth <= 3
constexpr size_t UI_APP_DOCUMENT_MAX = 1048576;  // a candidate is read when at most 1 MiB

// Walks app.folder + "/" + relative (relative "" is the folder itself) and renders its
// documents, adding to *checked (documents with a "components" array) and *refusals (one per
// refused scale, with a "refused %s at %dx: %s" line). A folder that does not open is skipped.
void check_folder(const char *relative, int depth, int *checked, int *refusals);

// The whole check from the folder's top with its summary line; 1 when it passed. A package
// folder that does not open prints "FAIL documents: no folder %s" and fails.
int ui_app_check_documents(void);

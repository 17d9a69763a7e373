// The scene tests' in-memory backend: documents served from a map, and every load, adopt,
// release and draw call recorded. Helpers build small documents and read an instance's text.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ui_scene/engine_ui.h"
#include "ui_scene/engine_ui_internal.h"

struct FakeBackend {
  std::map<std::string, std::string> files;
  std::vector<std::string> loads;     // every name asked for, in order
  std::vector<uint64_t> released;     // picture handles given back
  uint64_t next_picture = 1;
  int adopts = 0;
};

// A path-A table over the fake (adopt, release, draw picture).
EngineUiBackend fake_table(FakeBackend *fake);
// A scene over the fake; the caller frees it.
EngineUi *fake_scene(FakeBackend *fake);

// {"version":1,"width":W,"height":H,<more,>"components":[components]}
std::string doc_of(const std::string &components, const std::string &more = "", int width = 200,
                   int height = 100);
// A text component named name holding text.
std::string text_component(const std::string &name, const std::string &text,
                           const std::string &more = "");
// A plain panel named name at x, y of w x h with the top colour top; more (when not empty) is
// added to its members.
std::string panel_component(const std::string &name, int x, int y, int w, int h,
                            const std::string &more = "", const std::string &top = "[1,0,0,1]");
// prefix followed by the decimal n ("k" and 3 give "k3").
std::string numbered(const char *prefix, int n);
// The instance's document text as it stands (not flushed); "" for an unknown handle.
std::string document_of(EngineUi *ui, EngineUiHandle handle);
EngineUiInstance *instance_of(EngineUi *ui, EngineUiHandle handle);
// The named component's member key as printed JSON, read from the flushed document; "<none>"
// when the component lacks it, "<no component>" when there is no such component.
std::string member_json(EngineUi *ui, EngineUiHandle handle, const char *name, const char *key);
// The names of the document's top-level components as it stands (not flushed), one space
// between them, "?" for a component without a name.
std::string component_names(EngineUi *ui, EngineUiHandle handle);
// Gives the instance one rendered part holding picture (bytes) as a draw would.
void give_part(EngineUi *ui, EngineUiHandle handle, uint64_t picture, uint64_t bytes);
// Frees the slot the way a release does.
void release_instance(EngineUi *ui, EngineUiHandle handle);

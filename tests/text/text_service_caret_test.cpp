// The text service's offset and caret queries on a named text component of a resolved UI
// document: the component's request (box, content inset, line height and tracking) on the
// service's own layout and on the system paragraph path, a scrolled paragraph, the component's
// own text and a given one, and every refusal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "documents/quorl_ui_paragraph_request.h"
#include "documents/quorl_ui_resolve.h"
#include "tests/text/face_support.h"
#include "tests/text/text_service_support.h"
#include "text/quorl_paragraph.h"
#include "text/service/quorl_text_hooks.h"
#include "text/service/quorl_text_internal.h"
#include "text/ynk_text_design_json.h"
#include "text/ynk_text_system.h"

namespace {

const char kStyle[] = "{\"version\":1,\"preset\":\"plain\",\"font_size\":16}";

// A document with one panel "title" and the given text components.
std::string doc(const std::string &components) {
  return "{\"version\":1,\"width\":400,\"height\":300,\"components\":[{\"type\":\"panel\",\"radius\":0,"
         "\"name\":\"title\",\"x\":0,\"y\":0,\"width\":50,\"height\":10}," +
         components + "]}";
}

// A text component "field" at (10, 20), 200 x 200 with the content inset [5, 3] (content box
// 190 x 194 at (15, 23)), with the given text (JSON) and paragraph members.
std::string field(const std::string &text_json, const std::string &paragraph, const std::string &box = "") {
  return "{\"type\":\"text\",\"name\":\"field\",\"text\":" + text_json + ",\"style\":" + kStyle +
         (box.empty() ? ",\"x\":10,\"y\":20,\"width\":200,\"height\":200,\"contentInset\":[5,3]" : box) +
         ",\"paragraph\":{" + paragraph + "}}";
}

YNKTextDesign style_design() {
  YNKTextDesign d{};
  char err[QUORL_MESSAGE_SIZE];
  EXPECT_EQ(ynk_text_design_parse(kStyle, std::strlen(kStyle), &d, err, sizeof err, 1), 1) << err;
  return d;
}

class TextCaret : public TextServiceTest {
 protected:
  // The document as the resolver gives it, drawn with the service's raster.
  std::string resolved(const std::string &document) {
    char err[QUORL_MESSAGE_SIZE];
    char *out = quorl_ui_resolve(document.data(), document.size(), nullptr, quorl_text_raster, err);
    EXPECT_NE(out, nullptr) << err;
    if (out == nullptr) return "";
    std::string s = out;
    std::free(out);
    return s;
  }
  int caret(const std::string &d, const char *text, size_t offset, double box[7], char *err) {
    return quorl_text_caret(d.data(), d.size(), "field", text, offset, box, err);
  }
  int offset(const std::string &d, const char *text, double x, double y, int *at, char *err) {
    return quorl_text_offset(d.data(), d.size(), "field", text, at, err, x, y);
  }
};

// The caret box and the offset follow the component's box, inset and pitch: the line height and
// tracking its paragraph asks for reach both, as they reach the drawing.
TEST_F(TextCaret, CaretAndOffsetOfAComponentWithItsPitch) {
  const char *words = "Ab\nCd\nEf";
  static const struct {
    const char *name;
    uint32_t use_system;
    double line_height, tracking;
    const char *paragraph;
  } cases[] = {
      {"own layout, line height 2 and tracking", 0, 2, 0.3, "\"lineHeight\":2,\"tracking\":0.3"},
      {"own layout, tracking", 0, 0, 0.3, "\"tracking\":0.3"},
      {"system, line height 1.5 and tracking", 1, 1.5, 0.3, "\"lineHeight\":1.5,\"tracking\":0.3"},
      {"system, line height 2", 1, 2, 0, "\"lineHeight\":2"},
  };
  const double cx = 15, cy = 23;  // the content box's origin
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    configure(c.use_system);
    std::string d = resolved(doc(field("\"Ab\\nCd\\nEf\"", c.paragraph)));
    double box[7], second[7];
    char err[QUORL_MESSAGE_SIZE] = "stale";
    ASSERT_EQ(caret(d, nullptr, 3, box, err), 1) << err;
    EXPECT_STREQ(err, "");
    ASSERT_EQ(caret(d, nullptr, 4, second, err), 1) << err;

    // What the paragraph path computes for the component's content box with that pitch.
    QuorlParagraphRequest r = service_request(190, 194, 16);
    r.line_height = c.line_height;
    r.tracking = c.tracking;
    double want_x, want_y, want_h;
    ASSERT_EQ(service_reference_caret(words, style_design(), r, c.use_system, 3, &want_x, &want_y,
                                      &want_h, err),
              1)
        << err;
    EXPECT_EQ(box[0], cx + want_x);
    EXPECT_EQ(box[1], cy + want_y);
    EXPECT_EQ(box[2], want_h);
    EXPECT_EQ(box[3], want_y);
    EXPECT_EQ(box[5], 194);
    EXPECT_EQ(box[6], 0);

    // Without the pitch the caret sits elsewhere.
    std::string flat = resolved(doc(field("\"Ab\\nCd\\nEf\"", "")));
    double flat_box[7], flat_second[7];
    ASSERT_EQ(caret(flat, nullptr, 3, flat_box, err), 1) << err;
    ASSERT_EQ(caret(flat, nullptr, 4, flat_second, err), 1) << err;
    if (c.line_height > 0) {
      EXPECT_NE(box[3], flat_box[3]);
    }
    if (c.tracking > 0) {
      EXPECT_NE(second[0], flat_second[0]);
    }

    // Points in document coordinates map back to the carets they were taken from.
    int at = -1;
    std::strcpy(err, "stale");
    ASSERT_EQ(offset(d, words, box[0] + 0.5, box[1] + box[2] / 2, &at, err), 1) << err;
    EXPECT_STREQ(err, "");
    EXPECT_EQ(at, 3);
    ASSERT_EQ(offset(d, words, second[0] + 0.5, second[1] + 1, &at, err), 1) << err;
    EXPECT_EQ(at, 4);

    // The end of the text: the last line, and the content's height reaches its caret's bottom.
    double end[7];
    ASSERT_EQ(caret(d, nullptr, 8, end, err), 1) << err;
    EXPECT_GT(end[3], second[3]);
    EXPECT_GE(end[4], end[3] + end[2]);
    EXPECT_EQ(box[4], end[4]);
  }
}

// A scrolled paragraph: the caret's y is its content top less the scroll, and a point's y gets
// the scroll added before it is placed.
TEST_F(TextCaret, ScrolledParagraph) {
  configure(0);
  const std::string box = ",\"x\":10,\"y\":20,\"width\":200,\"height\":30";
  std::string scrolled = resolved(doc(field("\"Ab\\nCd\\nEf\"", "\"scroll\":true,\"scrollY\":20", box)));
  std::string still = resolved(doc(field("\"Ab\\nCd\\nEf\"", "\"scroll\":true", box)));
  double b[7];
  char err[QUORL_MESSAGE_SIZE];
  ASSERT_EQ(caret(scrolled, nullptr, 6, b, err), 1) << err;
  EXPECT_EQ(b[0], 10);
  EXPECT_EQ(b[3], 40);
  EXPECT_EQ(b[1], 20 + 40 - 20);
  EXPECT_EQ(b[4], 60);
  EXPECT_EQ(b[5], 30);
  EXPECT_EQ(b[6], 20);
  ASSERT_EQ(caret(still, nullptr, 6, b, err), 1) << err;
  EXPECT_EQ(b[1], 20 + 40);
  EXPECT_EQ(b[6], 0);

  // y 41 in the document is 21 in the box: the third line scrolled, the second line still.
  int at = -1;
  ASSERT_EQ(offset(scrolled, "Ab\nCd\nEf", 10.5, 41, &at, err), 1) << err;
  EXPECT_EQ(at, 6);
  ASSERT_EQ(offset(still, "Ab\nCd\nEf", 10.5, 41, &at, err), 1) << err;
  EXPECT_EQ(at, 3);
}

// The caret of the component's own text or of a given one; the text's end after a line break
// is the start of a new line; an offset inside a character or past the text holds no caret.
TEST_F(TextCaret, OwnTextGivenTextAndOffsetsThatHoldNoCaret) {
  configure(0);
  std::string d = resolved(doc(field("\"\xE4\xB8\xAD" "Ab\\n\"", "")));
  double own_end[7], given_end[7], start[7];
  char err[QUORL_MESSAGE_SIZE];
  ASSERT_EQ(caret(d, nullptr, 0, start, err), 1) << err;
  ASSERT_EQ(caret(d, nullptr, 6, own_end, err), 1) << err;
  EXPECT_EQ(own_end[0], start[0]);
  EXPECT_GT(own_end[3], start[3]);
  // A given text is used in place of the component's.
  ASSERT_EQ(caret(d, "Ab", 2, given_end, err), 1) << err;
  EXPECT_GT(given_end[0], start[0]);
  EXPECT_EQ(given_end[3], start[3]);
  static const struct {
    const char *name;
    const char *text;
    size_t offset;
    const char *message;
  } refused[] = {
      {"inside a character of its own text", nullptr, 1, "byte 1 of field is not where a caret can be"},
      {"past its own text", nullptr, 7, "byte 7 of field is not where a caret can be"},
      {"past a given text", "Ab", 3, "byte 3 of field is not where a caret can be"},
      {"far past it", "Ab", (size_t)1 << 33, "byte 8589934592 of field is not where a caret can be"},
  };
  for (const auto &c : refused) {
    SCOPED_TRACE(c.name);
    double b[7];
    EXPECT_EQ(caret(d, c.text, c.offset, b, err), 0);
    EXPECT_STREQ(err, c.message);
  }
}

TEST_F(TextCaret, Refusals) {
  configure(0);
  const std::string d = resolved(doc(field("\"Ab\"", "")));
  // A text component named "field" whose own text is not a string.
  const std::string textless = doc(
      "{\"type\":\"text\",\"name\":\"field\",\"style\":" + std::string(kStyle) +
      ",\"x\":0,\"y\":0,\"width\":100,\"height\":40,\"paragraph\":{}}");
  double box[7];
  int at = 0;
  static const struct {
    const char *name;
    const char *document;
    const char *component;
    const char *text;
    double *box;
    int *at;
    const char *caret_message, *offset_message;  // null: not asked
  } cases[] = {
      {"no document", nullptr, "field", "Ab", box, &at, "a caret needs a document, a name and somewhere to put it",
       "an offset needs a document, a name, a text and somewhere to put it"},
      {"no name", d.c_str(), nullptr, "Ab", box, &at, "a caret needs a document, a name and somewhere to put it",
       "an offset needs a document, a name, a text and somewhere to put it"},
      {"nowhere to put it", d.c_str(), "field", "Ab", nullptr, nullptr,
       "a caret needs a document, a name and somewhere to put it",
       "an offset needs a document, a name, a text and somewhere to put it"},
      {"no text to place a point in", d.c_str(), "field", nullptr, box, &at, nullptr,
       "an offset needs a document, a name, a text and somewhere to put it"},
      {"unknown name", d.c_str(), "nobody", "Ab", box, &at, "no component named nobody", "no component named nobody"},
      {"not a text component", d.c_str(), "title", "Ab", box, &at, "title is not a text component with a paragraph",
       "title is not a text component with a paragraph"},
      {"no text of its own", textless.c_str(), "field", nullptr, box, &at, "field has no text", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const size_t length = c.document != nullptr ? std::strlen(c.document) : 0;
    char err[QUORL_MESSAGE_SIZE];
    if (c.caret_message != nullptr) {
      std::strcpy(err, "stale");
      EXPECT_EQ(quorl_text_caret(c.document, length, c.component, c.text, 0, c.box, err), 0);
      EXPECT_STREQ(err, c.caret_message);
      EXPECT_EQ(quorl_text_caret(c.document, length, c.component, c.text, 0, c.box, nullptr), 0);
    }
    if (c.offset_message != nullptr) {
      std::strcpy(err, "stale");
      EXPECT_EQ(quorl_text_offset(c.document, length, c.component, c.text, c.at, err, 0, 0), 0);
      EXPECT_STREQ(err, c.offset_message);
      EXPECT_EQ(quorl_text_offset(c.document, length, c.component, c.text, c.at, nullptr, 0, 0), 0);
    }
  }
  // The request's own refusal is passed on as it was written.
  const std::string broken = "{\"version\":1,";
  QuorlParagraphRequest r;
  char want[QUORL_MESSAGE_SIZE], err[QUORL_MESSAGE_SIZE];
  ASSERT_EQ(quorl_ui_paragraph_request(broken.data(), broken.size(), "field", quorl_text_raster, &r, nullptr, nullptr,
                                       nullptr, want),
            0);
  ASSERT_STRNE(want, "");
  EXPECT_EQ(quorl_text_caret(broken.data(), broken.size(), "field", nullptr, 0, box, err), 0);
  EXPECT_STREQ(err, want);
  EXPECT_EQ(quorl_text_offset(broken.data(), broken.size(), "field", "Ab", &at, err, 0, 0), 0);
  EXPECT_STREQ(err, want);
  // Without an error buffer a call still answers.
  EXPECT_EQ(quorl_text_caret(d.data(), d.size(), "field", nullptr, 2, box, nullptr), 1);
  EXPECT_EQ(quorl_text_offset(d.data(), d.size(), "field", "Ab", &at, nullptr, 1000, 0), 1);
  EXPECT_EQ(at, 2);
}

TEST_F(TextCaret, APinnedFaceThatCannotLoadFailsBoth) {
  configure(0);
  const std::string d = resolved(doc(field("\"Ab\"", "")));
  std::string missing = service_scratch("missing.ttf");
  QuorlTextConfig config = service_config(missing.c_str());
  ASSERT_EQ(quorl_text_configure(&config, nullptr), 0);
  const std::string message = "the face at " + missing + " could not be read";
  double box[7];
  int at = 0;
  char err[QUORL_MESSAGE_SIZE];
  EXPECT_EQ(quorl_text_caret(d.data(), d.size(), "field", nullptr, 0, box, err), 0);
  EXPECT_EQ(std::string(err), message);
  EXPECT_EQ(quorl_text_offset(d.data(), d.size(), "field", "Ab", &at, err, 0, 0), 0);
  EXPECT_EQ(std::string(err), message);
}

}  // namespace

// The text service's paragraph hooks: refusals, the face order of a paragraph (registry face,
// system paragraph path, script face, pinned face), heights on the system path with the
// request's line height and tracking, holding to maxLines, and style siblings that reuse the
// base face's ring slot while it draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/text/art_support.h"
#include "tests/text/face_support.h"
#include "tests/text/text_service_support.h"
#include <cJSON.h>

#include "documents/quorl_ui_paragraph.h"
#include "text/quorl_paragraph.h"
#include "text/quorl_paragraph_render.h"
#include "text/service/quorl_text_hooks.h"
#include "text/service/quorl_text_internal.h"
#include "text/ynk_text_system.h"

using qtext::text;

namespace {

// Most tests follow one pattern: configure the service, draw or measure through its hooks, then
// build the same result by a more direct route and compare the two exactly. The argument of
// configure turns the system path on (1) or off (0), and the key "nobody" is used wherever a
// registry face must not win.
class TextParagraph : public TextServiceTest {};

TEST_F(TextParagraph, RefusesAParagraphWithoutARequest) {
  configure(0);
  YNKTextDesign design = art_bare_design();
  QuorlParagraphRequest r = service_request(100, 40, 16);
  Picture out;
  char err[QUORL_MESSAGE_SIZE];
  // A null request and a null text get the same message, so a caller can't tell from it which
  // argument was absent.
  EXPECT_EQ(quorl_text_paragraph(nullptr, "Abc", "body", &design, nullptr, &out.img, nullptr, nullptr, err, 1), 0);
  EXPECT_STREQ(err, "a paragraph needs a text, a design and a request");
  EXPECT_EQ(quorl_text_paragraph(nullptr, nullptr, "body", &design, &r, &out.img, nullptr, nullptr, err, 1), 0);
  EXPECT_STREQ(err, "a paragraph needs a text, a design and a request");
  // The missing design is refused with no error buffer passed, so the refusal path must cope with
  // a null err.
  EXPECT_EQ(quorl_text_paragraph(nullptr, "Abc", "body", nullptr, &r, &out.img, nullptr, nullptr, nullptr, 1), 0);
  // The starting value of -1 shows that a refused measurement leaves the caller's height
  // untouched.
  double h = -1;
  EXPECT_EQ(qtext::installed_paragraph_height("Abc", "body", &design, nullptr, &h), 0);
  EXPECT_EQ(h, -1);
}

TEST_F(TextParagraph, APinnedFaceThatCannotLoadFailsTheParagraph) {
  std::string missing = service_scratch("missing.ttf");
  QuorlTextConfig config = service_config(missing.c_str());
  // Configuring returns 0 here and still leaves the pinned path in force, because the draw below
  // names that path in its message. The bad face therefore shows up when a paragraph is drawn or
  // measured.
  ASSERT_EQ(quorl_text_configure(&config, nullptr), 0);
  YNKTextDesign design = art_bare_design();
  QuorlParagraphRequest r = service_request(100, 40, 16);
  Picture out;
  char err[QUORL_MESSAGE_SIZE];
  // With a null key no registry face is asked for, and service_config names the missing file as
  // the pinned face, so its load failure has to surface instead of another face being used
  // quietly.
  EXPECT_EQ(quorl_text_paragraph(nullptr, "Abc", nullptr, &design, &r, &out.img, nullptr, nullptr, err, 1), 0);
  EXPECT_EQ(std::string(err), "the face at " + missing + " could not be read");
  double h;
  EXPECT_EQ(qtext::installed_paragraph_height("Abc", nullptr, &design, &r, &h), 0);
}

enum Drawer { REGISTRY, SYSTEM, SCRIPT, PINNED };

TEST_F(TextParagraph, FaceOrder) {
  // Each row removes what let the row before it win: the key "nobody" takes away the registry
  // face, the outline makes the system path refuse, and use_system 0 takes the system out
  // altogether. The drawer column names who must then draw, and the file column is filled only
  // where the test has to open that face itself.
  static const struct {
    const char *name;
    uint32_t use_system;
    const char *key;
    int outlined;  // an outline keeps the system paragraph path from drawing it
    Drawer drawer;
    const char *file;
  } cases[] = {
      {"registry before the system path", 1, "body", 0, REGISTRY, SERVICE_FONTS "/latin.ttf"},
      {"system paragraph path", 1, "nobody", 0, SYSTEM, nullptr},
      {"script face when the system path refuses", 1, "nobody", 1, SCRIPT, nullptr},
      {"pinned face without the system", 0, "nobody", 0, PINNED, nullptr},
  };
  const char *words = "Hello world";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    configure(c.use_system);
    YNKTextDesign design = art_bare_design();
    if (c.outlined) {
      design.style.outline = 1;
      design.style.edge = {0, 0, 0, 1};
    }
    QuorlParagraphRequest r = service_request(120, 60, 16);
    // A line height other than the default makes the comparison also prove that the request's
    // pitch reaches whichever drawer was picked.
    r.line_height = 1.5;
    Picture drawn, want;
    double x = -1, y = -1;
    char err[QUORL_MESSAGE_SIZE];
    ASSERT_EQ(quorl_text_paragraph(nullptr, words, c.key, &design, &r, &drawn.img, &x, &y, err, 1), 1) << err;
    // The expected picture is drawn by calling the chosen drawer directly with the same words,
    // size and options. If the service had picked another face, the rows or the ink origin would
    // differ.
    QuorlParagraphMetrics m = {};
    QuorlParagraphOptions o = service_options(r);
    YNKFreetypeFont *own = nullptr;
    int ok = 0;
    switch (c.drawer) {
      case REGISTRY:
        own = ynk_freetype_font_open(c.file, 0, nullptr);
        ok = quorl_paragraph_render(own, words, "zh-Hant", &o, &design, &want.img, &m, err, 1);
        break;
      case SYSTEM: {
        // The system drawer takes its line height from the design, while the other drawers get it
        // through the options made from the request. It is set on a copy so that the design handed
        // to the service stays as it was.
        YNKTextDesign d = design;
        d.line_height = 1.5;
        ok = ynk_text_paragraph_system(words, &d, 0, -1, nullptr, nullptr, nullptr, 0, 120, 60, 8, 1, 0, &want.img, &m);
        break;
      }
      case SCRIPT:
        // The script face is read from the service's own state, so it has to be loaded by now; a
        // null here would mean the service drew with something else.
        ASSERT_NE(text.script[0], nullptr);
        ok = quorl_paragraph_render(text.script[0], words, "zh-Hant", &o, &design, &want.img, &m, err, 1);
        break;
      case PINNED:
        ok = quorl_paragraph_render(quorl_text_face(), words, "zh-Hant", &o, &design, &want.img, &m, err, 1);
        break;
    }
    ASSERT_EQ(ok, 1) << err;
    EXPECT_TRUE(art_same_rows(drawn.img, want.img));
    // The x and y the service hands back are the ink origin of the drawn paragraph, so they must
    // equal the metrics of the direct render exactly.
    EXPECT_EQ(x, m.ink_x);
    EXPECT_EQ(y, m.ink_y);
    // Only the registry case opens a face of its own. In the other cases own is still null, and
    // the script and pinned faces belong to the service, so they must not be freed here.
    ynk_freetype_font_free(own);
  }
}

// The system path measures with the design copy that carries the request's line height and
// tracking, the same it draws with.
TEST_F(TextParagraph, SystemHeightKeepsTheRequestsLineHeightAndTracking) {
  configure(1);
  YNKTextDesign design = art_bare_design();
  const char *words = "Ab\nCd\nEf";
  static const struct {
    double line_height, tracking;
  } cases[] = {{0, 0}, {2, 0}, {1.5, 0.2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line_height);
    QuorlParagraphRequest r = service_request(200, 200, 16);
    r.line_height = c.line_height;
    r.tracking = c.tracking;
    double h = 0;
    ASSERT_EQ(qtext::installed_paragraph_height(words, "nobody", &design, &r, &h), 1);
    double cx, cy, ch;
    // Byte 8 is the end of "Ab\nCd\nEf", so this caret stands on the last line and its top plus
    // its height is the bottom of the text. The measured height must be that same number.
    ASSERT_EQ(service_reference_caret(words, design, r, 1, 8, &cx, &cy, &ch), 1);
    EXPECT_EQ(h, cy + ch);
  }
  QuorlParagraphRequest tall = service_request(200, 200, 16);
  tall.line_height = 2;
  QuorlParagraphRequest plain = service_request(200, 200, 16);
  double h_tall, h_plain;
  ASSERT_EQ(qtext::installed_paragraph_height(words, "nobody", &design, &tall, &h_tall), 1);
  ASSERT_EQ(qtext::installed_paragraph_height(words, "nobody", &design, &plain, &h_plain), 1);
  // The loop above would also pass if the measurement and the reference both ignored the line
  // height. Comparing a line height of 2 with the default shows that it really changes the result.
  EXPECT_GT(h_tall, h_plain);
}

TEST_F(TextParagraph, OwnLayoutHeight) {
  configure(0);
  YNKTextDesign design = art_bare_design();
  QuorlParagraphRequest r = service_request(200, 100, 16);
  double h;
  ASSERT_EQ(qtext::installed_paragraph_height("Abc", "nobody", &design, &r, &h), 1);
  EXPECT_EQ(h, 20);  // one line at the default 1.25
  ASSERT_EQ(qtext::installed_paragraph_height("Abc\n", "nobody", &design, &r, &h), 1);
  EXPECT_EQ(h, 40);  // the caret after a final line break starts a new line
}

// The reference for holding to lines: the longest "prefix…" (cut on a character, trailing
// spaces dropped) whose height fits max_lines lines of "A", tried at every byte.
// Runs that begin in the first n bytes, clipped to them.
std::vector<QuorlParagraphRun> clipped(const QuorlParagraphRequest &r, size_t n) {
  // For n = 20 a run {4, 40} becomes {4, 20} and a run {44, 48} is dropped. A run that starts
  // exactly at n is dropped too, so no empty run is produced. The flags are carried over
  // unchanged.
  std::vector<QuorlParagraphRun> out;
  for (uint32_t i = 0; i < r.run_count; i++)
    if (r.runs[i].start < n) out.push_back({r.runs[i].start, std::min<uint32_t>(r.runs[i].end, (uint32_t)n), r.runs[i].flags});
  return out;
}

// Brute force on purpose: it measures every allowed cut and keeps the last one that fits, so it
// doesn't depend on how the service searches. It returns "?" when the reference lines can't be
// measured, and best_runs, when given, receives the runs clipped to the winning cut.
std::string longest_fitting(const char *words, const char *key, const YNKTextDesign &design,
                            const QuorlParagraphRequest &r, std::vector<QuorlParagraphRun> *best_runs = nullptr) {
  QuorlParagraphRequest probe = r;
  // The tall box and a minimum size equal to the font size keep the probe at the requested size,
  // so heights of different prefixes can be compared.
  probe.height = 4096;
  probe.min_font_size = r.font_size;
  // The probe must not be held to maxLines itself. A held paragraph reports the height of its cut
  // text, so every prefix that is too long would seem to fit.
  probe.max_lines = 0;
  probe.runs = nullptr;
  probe.run_count = 0;
  std::string reference = "A";
  // Two lines give "A\nA", which at 16 points and the default 1.25 is 2 × 20 = 40. Measuring the
  // reference with the same key, design and pitch keeps the limit right for other line heights.
  for (uint32_t i = 1; i < r.max_lines; i++) reference += "\nA";
  double limit;
  if (!qtext::installed_paragraph_height(reference.c_str(), key, &design, &probe, &limit)) return "?";
  // The bare ellipsis is the answer when no longer prefix fits; it is taken without being
  // measured.
  std::string best = "\xE2\x80\xA6";
  if (best_runs != nullptr) best_runs->clear();
  // The loop stops short of the full length, so the result always ends in an ellipsis. Callers
  // must use this only for text that doesn't fit whole.
  for (size_t n = 1; n < std::strlen(words); n++) {
    // A byte of the form 10xxxxxx continues a UTF-8 character, so a cut there would split it. 0xCC
    // is the lead byte of U+0301, and a cut before it would part the accent from its letter.
    if ((words[n] & 0xC0) == 0x80 || (unsigned char)words[n] == 0xCC) continue;  // inside, or before U+0301
    std::string kept(words, n);
    while (!kept.empty() && (kept.back() == ' ' || kept.back() == '\n')) kept.pop_back();
    // The runs are clipped after the trailing spaces are gone and before the ellipsis is added, so
    // no run reaches into the ellipsis. The vector must outlive the measuring call, because the
    // request only points at it.
    std::vector<QuorlParagraphRun> runs = clipped(r, kept.size());
    kept += "\xE2\x80\xA6";
    QuorlParagraphRequest measure = probe;
    measure.runs = runs.empty() ? nullptr : runs.data();
    measure.run_count = (uint32_t)runs.size();
    double h;
    // Half a point of slack absorbs rounding and is far less than a line. Later cuts overwrite
    // earlier ones, so the longest fitting one remains even if a shorter one failed.
    if (qtext::installed_paragraph_height(kept.c_str(), key, &design, &measure, &h) && h <= limit + 0.5) {
      best = kept;
      if (best_runs != nullptr) *best_runs = runs;
    }
  }
  return best;
}

TEST_F(TextParagraph, HeldToMaxLines) {
  configure(0);
  YNKTextDesign design = art_bare_design();
  // The last row is known by hand: cuts after one or both line breaks trim to nothing, and
  // "\n\na…" already needs three lines, or 60 against a limit of 20. Only the bare ellipsis is
  // left.
  static const struct {
    const char *name;
    const char *words;
    uint32_t max_lines;
    double width;
    int whole;        // 1: drawn whole
    const char *cut;  // the cut text when it is known, or null
  } cases[] = {
      {"fits in two lines", "one two", 2, 120, 1, nullptr},
      {"cut after the second line", "one two three four five six seven eight nine ten", 2, 120, 0, nullptr},
      {"one line", "alpha beta gamma delta", 1, 90, 0, nullptr},
      {"cut before a combining mark", "e\xCC\x81\xCC\x81\xCC\x81 e\xCC\x81 e\xCC\x81 e\xCC\x81 e\xCC\x81", 1, 40, 0,
       nullptr},
      {"a line break first", "\n\nabc def ghi", 1, 200, 0, "\xE2\x80\xA6"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QuorlParagraphRequest r = service_request(c.width, 200, 16);
    r.max_lines = c.max_lines;
    Picture drawn, want;
    char err[QUORL_MESSAGE_SIZE];
    double x, y;
    ASSERT_EQ(quorl_text_paragraph(nullptr, c.words, "nobody", &design, &r, &drawn.img, &x, &y, err, 1), 1) << err;
    std::string expected = c.whole ? c.words : longest_fitting(c.words, "nobody", design, r);
    if (c.cut != nullptr) {
      EXPECT_EQ(expected, c.cut);
    }
    // This guards the table itself: a row meant to be cut must have an expected text that differs
    // from its words.
    if (!c.whole) {
      EXPECT_NE(expected, c.words);
    }
    QuorlParagraphRequest whole = r;
    // With maxLines at 0 the expected text is drawn without being held, so the comparison picture
    // doesn't pass through the cutting being tested.
    whole.max_lines = 0;
    ASSERT_EQ(quorl_text_paragraph(nullptr, expected.c_str(), "nobody", &design, &whole, &want.img, &x, &y, err, 1), 1)
        << err;
    EXPECT_TRUE(art_same_rows(drawn.img, want.img)) << expected;
    double h_held, h_expected;
    ASSERT_EQ(qtext::installed_paragraph_height(c.words, "nobody", &design, &r, &h_held), 1);
    ASSERT_EQ(qtext::installed_paragraph_height(expected.c_str(), "nobody", &design, &whole, &h_expected), 1);
    // Measuring must cut exactly as drawing does, or a document would reserve a different height
    // from the one that is painted.
    EXPECT_EQ(h_held, h_expected);
  }
}

TEST_F(TextParagraph, HeldToMaxLinesRefusalsAndEditing) {
  configure(0);
  YNKTextDesign design = art_bare_design();
  const char *words = "one two three four five six seven eight nine ten";
  // All 257 runs are valid copies of one bold run over "one", so it is their number and not their
  // ranges that makes the held layout refuse.
  std::vector<QuorlParagraphRun> runs(257, QuorlParagraphRun{0, 3, QUORL_RUN_BOLD});
  QuorlParagraphRequest r = service_request(120, 200, 16);
  r.max_lines = 1;
  r.runs = runs.data();
  r.run_count = 257;
  Picture drawn, want;
  char err[QUORL_MESSAGE_SIZE];
  EXPECT_EQ(quorl_text_paragraph(nullptr, words, "nobody", &design, &r, &drawn.img, nullptr, nullptr, err, 1), 0);
  EXPECT_STREQ(err, "a paragraph held to maxLines could not be laid out");

  // An edited paragraph is never cut.
  QuorlParagraphRequest edited = service_request(120, 200, 16);
  edited.max_lines = 1;
  edited.editing = 1;
  edited.caret = 3;
  // The two requests differ only in maxLines, so equal pictures show that the limit has no effect
  // while editing.
  QuorlParagraphRequest uncut = edited;
  uncut.max_lines = 0;
  ASSERT_EQ(quorl_text_paragraph(nullptr, words, "nobody", &design, &edited, &drawn.img, nullptr, nullptr, err, 1), 1);
  ASSERT_EQ(quorl_text_paragraph(nullptr, words, "nobody", &design, &uncut, &want.img, nullptr, nullptr, err, 1), 1);
  EXPECT_TRUE(art_same_rows(drawn.img, want.img));
}

// The base face sits in the slot the bold sibling's load takes; the paragraph still draws with
// it (a freed face without the hold).
TEST_F(TextParagraph, StyleSiblingsOfMoreThanEightFacesKeepTheBaseFace) {
  configure(0);
  ASSERT_EQ(service_register_base_and_fillers(), 1);
  // The order of loading matters: the base face comes first and seven more follow, which makes
  // eight, so the base is the oldest when the paragraph asks for its siblings.
  ASSERT_NE(qtext::registered_face(0), nullptr);
  for (uint32_t i = 4; i < 11; i++) ASSERT_NE(qtext::registered_face(i), nullptr);
  YNKTextDesign design = art_bare_design();
  // The runs cover "Bold", "Ital" and "Mono" and leave the spaces plain, so one paragraph needs
  // three styles besides the base face.
  QuorlParagraphRun runs[] = {{0, 4, QUORL_RUN_BOLD}, {5, 9, QUORL_RUN_ITALIC}, {10, 14, QUORL_RUN_CODE}};
  QuorlParagraphRequest r = service_request(200, 100, 16);
  r.runs = runs;
  r.run_count = 3;
  Picture drawn;
  char err[QUORL_MESSAGE_SIZE];
  ASSERT_EQ(quorl_text_paragraph(nullptr, "Bold Ital Mono", "base", &design, &r, &drawn.img, nullptr, nullptr, err, 1),
            1)
      << err;
  // A hold lasts only for the draw. One left behind would keep its face pinned after the paragraph
  // is done.
  for (const auto &h : text.holds) EXPECT_EQ(h.face, nullptr);
}

// Carets and hit tests keep the pitch the paragraph is drawn with: the request's line height
// and tracking, on the system path and on the service's own layout.
TEST_F(TextParagraph, CaretAndOffsetWithLineHeightAndTracking) {
  const char *words = "Ab\nCd\nEf";
  static const struct {
    const char *name;
    uint32_t use_system;
    double line_height, tracking;
  } cases[] = {
      {"system, default pitch", 1, 0, 0},
      {"system, line height 2", 1, 2, 0},
      {"system, line height 1.5 and tracking", 1, 1.5, 0.3},
      {"own layout, line height 2", 0, 2, 0},
      {"own layout, tracking", 0, 0, 0.3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    configure(c.use_system);
    YNKTextDesign design = art_bare_design();
    QuorlParagraphRequest r = service_request(200, 200, 16);
    r.line_height = c.line_height;
    r.tracking = c.tracking;
    // An origin that isn't zero, with different x and y, shows up any result that forgets the
    // offset or swaps the axes.
    const double cx = 10, cy = 20;
    double box[7], second[7];
    char err[QUORL_MESSAGE_SIZE];
    // Byte 3 is the start of the second line and byte 4 lies between "C" and "d". The first shows
    // the line pitch, and the second is needed because tracking can't move a caret that has no
    // glyph before it.
    ASSERT_EQ(qtext::paragraph_caret(words, &design, &r, "field", cx, cy, 3, box, err), 1) << err;
    ASSERT_EQ(qtext::paragraph_caret(words, &design, &r, "field", cx, cy, 4, second, err), 1) << err;
    double want_y, want_h, want_x;
    ASSERT_EQ(service_reference_caret(words, design, r, c.use_system, 3, &want_x, &want_y, &want_h,
                                      err),
              1)
        << err;
    // The first two values are the caret on screen and the third is its height. The fourth is its
    // top within the content, without the origin, and the last two are the height of the box and
    // the scroll offset.
    EXPECT_EQ(box[0], cx + want_x);
    EXPECT_EQ(box[1], cy + want_y);
    EXPECT_EQ(box[2], want_h);
    EXPECT_EQ(box[3], want_y);
    EXPECT_EQ(box[5], 200);
    EXPECT_EQ(box[6], 0);
    // The request's pitch reaches the caret: without it the caret sits elsewhere.
    QuorlParagraphRequest flat = service_request(200, 200, 16);
    double flat_box[7], flat_second[7];
    ASSERT_EQ(qtext::paragraph_caret(words, &design, &flat, "field", cx, cy, 3, flat_box, err), 1);
    ASSERT_EQ(qtext::paragraph_caret(words, &design, &flat, "field", cx, cy, 4, flat_second, err), 1);
    if (c.line_height > 0) {
      EXPECT_NE(box[3], flat_box[3]);
    }
    if (c.tracking > 0) {
      EXPECT_NE(second[0], flat_second[0]);
    }
    // The point just right of the caret's line start maps back to it; one inside "C" too.
    int at = -1;
    ASSERT_EQ(qtext::paragraph_offset(words, &design, &r, "field", cx, cy, box[0] + 0.5, box[1] + box[2] / 2, &at,
                                      err),
              1)
        << err;
    EXPECT_EQ(at, 3);
    // Half a point right of the boundary between "C" and "d" is still closer to byte 4 than to
    // byte 5, so the hit test must return 4.
    ASSERT_EQ(qtext::paragraph_offset(words, &design, &r, "field", cx, cy, second[0] + 0.5, second[1] + 1, &at, err),
              1);
    EXPECT_EQ(at, 4);
    // The third line's caret bottom is the content height.
    double end[7];
    ASSERT_EQ(qtext::paragraph_caret(words, &design, &r, "field", cx, cy, 8, end, err), 1);
    // The fifth value is the content height, so it can't be less than the bottom of the caret at
    // the end of the text.
    EXPECT_GE(end[4], end[3] + end[2]);
    EXPECT_GT(end[3], second[3]);
  }
}

TEST_F(TextParagraph, CaretAndOffsetOfAScrolledParagraph) {
  configure(0);
  YNKTextDesign design = art_bare_design();
  QuorlParagraphRequest r = service_request(200, 30, 16);
  r.scroll = 1;
  // Lines are 16 × 1.25 = 20 high, so this scrolls away exactly one line of a content that is 60
  // high in a box of 30.
  r.scroll_y = 20;
  r.min_font_size = 16;
  const char *words = "Ab\nCd\nEf";
  double box[7];
  char err[QUORL_MESSAGE_SIZE];
  ASSERT_EQ(qtext::paragraph_caret(words, &design, &r, "area", 0, 0, 6, box, err), 1) << err;
  // Byte 6 starts the third line, whose top is 2 × 20 = 40 in the content. Less the scroll of 20,
  // it is drawn at 20 on screen.
  EXPECT_EQ(box[3], 40);
  EXPECT_EQ(box[1], 20);
  EXPECT_EQ(box[4], 60);
  EXPECT_EQ(box[5], 30);
  EXPECT_EQ(box[6], 20);
  int at = -1;
  ASSERT_EQ(qtext::paragraph_offset(words, &design, &r, "area", 0, 0, 0.5, 21, &at, err), 1) << err;
  EXPECT_EQ(at, 6);  // y 21 on screen is 41 in the content: the third line
  // The character takes three bytes, so byte 1 falls inside it. The call refuses instead of moving
  // to a nearby boundary, and the message uses the name passed in.
  ASSERT_EQ(qtext::paragraph_caret("\xE4\xB8\xAD", &design, &r, "area", 0, 0, 1, box, err), 0);
  EXPECT_STREQ(err, "byte 1 of area is not where a caret can be");
  // "Ab" has caret places 0 to 2, the end included, so 3 is past the text.
  ASSERT_EQ(qtext::paragraph_caret("Ab", &design, &r, "area", 0, 0, 3, box, err), 0);
  EXPECT_STREQ(err, "byte 3 of area is not where a caret can be");
}

// Configure installs the height and revision hooks the documents measure with.
TEST_F(TextParagraph, ConfigureInstallsTheDocumentsHooks) {
  // The hooks are global and other tests configure the service too, so they are cleared first.
  // Otherwise the refusal below could depend on the order the tests run in.
  quorl_ui_paragraph_height_hook(nullptr);
  quorl_ui_paragraph_revision_hook(nullptr);
  cJSON *component = cJSON_Parse(
      "{\"type\":\"text\",\"text\":\"Abc\",\"x\":0,\"y\":0,\"width\":200,\"height\":100,"
      "\"contentInset\":[2,3],\"style\":{\"version\":1,\"preset\":\"plain\",\"font_size\":16},\"paragraph\":{}}");
  ASSERT_NE(component, nullptr);
  double h = -1;
  EXPECT_EQ(quorl_ui_paragraph_content(component, &h, 200), 0);
  configure(0);
  ASSERT_EQ(quorl_ui_paragraph_content(component, &h, 200), 1);
  EXPECT_EQ(h, 20 + 6);  // one line at 16 points and the default 1.25, and twice the inset down
  // cJSON frees the old text item and takes over the new one, so the single delete at the end
  // releases everything.
  cJSON_ReplaceItemInObject(component, "text", cJSON_CreateString("Abc\nDef"));
  ASSERT_EQ(quorl_ui_paragraph_content(component, &h, 200), 1);
  EXPECT_EQ(h, 40 + 6);
  cJSON_Delete(component);
}

// Runs that begin at or after the cut are dropped and a run crossing it ends there, so the
// ellipsis is never styled.
TEST_F(TextParagraph, HeldToMaxLinesClipsTheRuns) {
  configure(0);
  YNKTextDesign design = art_bare_design();
  const char *words = "one two three four five six seven eight nine ten";
  const QuorlParagraphRun runs[] = {{0, 3, QUORL_RUN_BOLD}, {4, 40, QUORL_RUN_ITALIC | QUORL_RUN_STRIKE},
                                    {44, 48, QUORL_RUN_CODE}};
  QuorlParagraphRequest r = service_request(150, 200, 16);
  r.max_lines = 1;
  r.runs = runs;
  r.run_count = 3;
  std::vector<QuorlParagraphRun> kept_runs;
  std::string expected = longest_fitting(words, "nobody", design, r, &kept_runs);
  // These two checks make sure the case tests what it should: the cut falls inside the italic run,
  // which ends at 40, and the code run at 44 is dropped, leaving two.
  ASSERT_LT(expected.size(), (size_t)40);
  ASSERT_EQ(kept_runs.size(), 2u);
  // The ellipsis is three bytes in UTF-8, so the crossing run has to end right where it begins.
  EXPECT_EQ(kept_runs[1].end, expected.size() - 3);
  Picture drawn, want;
  char err[QUORL_MESSAGE_SIZE];
  ASSERT_EQ(quorl_text_paragraph(nullptr, words, "nobody", &design, &r, &drawn.img, nullptr, nullptr, err, 1), 1)
      << err;
  QuorlParagraphRequest whole = r;
  whole.max_lines = 0;
  // The expected text is drawn with the clipped runs, as the original ones reach past its end. A
  // styled ellipsis in the held drawing would make the rows differ.
  whole.runs = kept_runs.data();
  whole.run_count = (uint32_t)kept_runs.size();
  ASSERT_EQ(quorl_text_paragraph(nullptr, expected.c_str(), "nobody", &design, &whole, &want.img, nullptr, nullptr,
                                 err, 1),
            1)
      << err;
  EXPECT_TRUE(art_same_rows(drawn.img, want.img)) << expected;
}

}  // namespace

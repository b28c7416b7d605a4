// The window classes on a real toolkit under Xvfb: the embedded window's
// canvas, paint path and animation list, the progress bar's drawing and
// repaint rule, frames, centring and the conversion of toolkit strings.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/icon.h>
#include <wx/frame.h>

#include "support/fixed_string.h"
#include "support/log.h"
#include "tests/common/log_capture.h"
#include "tests/widgets/canvas_probe.h"
#include "tests/widgets/wx_test_env.h"
#include "widgets/center_window.h"
#include "widgets/embedded_window.h"
#include "widgets/frame.h"
#include "widgets/progress_bar.h"
#include "widgets/wx_string.h"

namespace {

// A frame that the test destroys on its way out.
struct frame_holder {
  wxFrame* frame;
  explicit frame_holder(wxFrame* f) : frame(f) {}
  // Destroy runs exactly once because copying is deleted; windows the tests create inside the
  // frame go with it.
  ~frame_holder() { frame->Destroy(); }
  frame_holder(const frame_holder&) = delete;
  frame_holder& operator=(const frame_holder&) = delete;
};

wxFrame* new_top_frame(const wxPoint& position = wxPoint(0, 0), const wxSize& size = wxSize(200, 200)) {
  // The frame is not shown; tests that need painting call Show themselves.
  return new wxFrame(NULL, wxID_ANY, "test", position, size, wxBORDER_NONE);
}

// Records what the base class asks of its subclass. The animation result is
// scripted; -1 keeps the base class's callback.
class probe_window : public vorl_embedded_window {
 public:
  probe_window(wxWindow* parent, const wxSize& size = wxSize(20, 20))
      : vorl_embedded_window(parent, wxID_ANY, "probe", wxDefaultPosition, size, wxBORDER_NONE) {}

  void redraw(int full) override { redraws.push_back(full); }
  void draw(vorl_bitmap* target) override {
    ++draws;
    drawn_on = target;
  }
  // Counts the call and records its argument, runs the optional hook, then returns the scripted
  // result, or the base class's result when it is negative.
  int animation_callback(int milliseconds) override {
    ++animations;
    last_milliseconds = milliseconds;
    // The hook may destroy this window: nothing of it is read afterwards.
    const int result = animation_result;
    if (during_animation) {
      // The hook is copied first because it may delete this window, and with it during_animation,
      // while it still runs.
      const std::function<void(probe_window*)> hook = during_animation;
      hook(this);
    }
    if (result < 0) return vorl_embedded_window::animation_callback(milliseconds);
    return result;
  }
  // Records each call and forwards it, so that real repaints still happen.
  void Refresh(bool erase, const wxRect* rect) override {
    refreshes.push_back({erase, rect != NULL});
    vorl_embedded_window::Refresh(erase, rect);
  }

  std::vector<int> redraws;
  std::vector<std::pair<bool, bool>> refreshes;  // (erase, with a rectangle)
  int draws = 0;
  vorl_bitmap* drawn_on = nullptr;
  int animations = 0;
  int last_milliseconds = 0;
  // 1 keeps the window in the animation list after a pass; 0 takes it out, as the animation tests
  // show.
  int animation_result = 1;
  std::function<void(probe_window*)> during_animation;
};

// Walks the global list from its head through animation_next; the most recently added window comes
// first.
std::vector<vorl_embedded_window*> animation_list() {
  std::vector<vorl_embedded_window*> out;
  for (vorl_embedded_window* w = vorl_embedded_window_animation_list; w; w = w->animation_next) out.push_back(w);
  return out;
}

// ---- embedded window -----------------------------------------------------------

TEST(embedded_window, canvas_takes_the_constructor_size_at_least_one_pixel) {
  frame_holder top(new_top_frame());
  const struct {
    wxSize size;
    int width, height;
  } cases[] = {{wxSize(0, 0), 1, 1}, {wxSize(-1, -1), 1, 1}, {wxSize(480, 300), 480, 300}, {wxSize(5, 0), 5, 1}};
  for (const auto& c : cases) {
    probe_window* w = new probe_window(top.frame, c.size);
    EXPECT_EQ(w->canvas->GetWidth(), c.width);
    EXPECT_EQ(w->canvas->GetHeight(), c.height);
    EXPECT_EQ(w->animation_next, nullptr);
    EXPECT_TRUE(animation_list().empty());
    // A new canvas is opaque in every pixel.
    for (const rgba& p : all_pixels(*w->canvas)) ASSERT_EQ(p[3], 255);
    w->Destroy();
  }
}

TEST(embedded_window, canvas_is_remade_only_when_the_size_changes) {
  frame_holder top(new_top_frame());
  probe_window* w = new probe_window(top.frame);
  w->set_size_and_position(10, 280, 460, 10);
  // A changed canvas size asks for a full redraw, 1; a mere move asks for 0.
  EXPECT_EQ(w->redraws, std::vector<int>{1});
  EXPECT_EQ(w->canvas->GetWidth(), 460);
  EXPECT_EQ(w->canvas->GetHeight(), 10);
  EXPECT_EQ(w->GetPosition(), wxPoint(10, 280));
  EXPECT_EQ(w->GetSize(), wxSize(460, 10));

  // The same size again keeps the canvas and what was drawn on it.
  put_pixel(*w->canvas, 3, 4, {1, 2, 3, 4});
  vorl_bitmap* kept = w->canvas;
  w->set_size_and_position(11, 281, 460, 10);
  EXPECT_EQ(w->redraws, (std::vector<int>{1, 0}));
  EXPECT_EQ(w->canvas, kept);
  EXPECT_EQ(pixel_at(*w->canvas, 3, 4), (rgba{1, 2, 3, 4}));
  EXPECT_EQ(w->GetPosition(), wxPoint(11, 281));

  // set_size keeps the position; sizes of 0 or less count as 1.
  w->set_size(0, -3);
  EXPECT_EQ(w->redraws, (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(w->GetSize(), wxSize(1, 1));
  EXPECT_EQ(w->GetPosition(), wxPoint(11, 281));
  EXPECT_EQ(w->canvas->GetWidth(), 1);
  EXPECT_EQ(w->canvas->GetHeight(), 1);
  w->set_size(1, 1);
  EXPECT_EQ(w->redraws, (std::vector<int>{1, 0, 1, 0}));

  // A size change from elsewhere leaves the canvas alone.
  w->SetSize(50, 40);
  pump_events(50);
  EXPECT_EQ(w->canvas->GetWidth(), 1);
  EXPECT_EQ(w->canvas->GetHeight(), 1);
  EXPECT_EQ(w->redraws.size(), 4u);

  // redraw_all asks the subclass for a full redraw.
  w->redraw_all();
  EXPECT_EQ(w->redraws.back(), 1);
}

TEST(embedded_window, refresh_without_erase_passes_through_refresh) {
  frame_holder top(new_top_frame());
  probe_window* w = new probe_window(top.frame);
  w->refresh_no_erase();
  const wxRect part(1, 2, 3, 4);
  w->Refresh(true, &part);
  // refresh_no_erase arrives as Refresh(false, NULL), recorded as {false, false}.
  EXPECT_EQ(w->refreshes, (std::vector<std::pair<bool, bool>>{{false, false}, {true, true}}));
}

TEST(embedded_window, paints_its_canvas_only_when_shown) {
  frame_holder top(new_top_frame());
  probe_window* w = new probe_window(top.frame, wxSize(30, 30));
  top.frame->Show();
  w->refresh_no_erase();
  ASSERT_TRUE(pump_until([&] { return w->draws > 0; }, 5000));
  // Painting draws onto the window's own canvas.
  EXPECT_EQ(w->drawn_on, w->canvas);

  w->Hide();
  pump_events(100);
  const int before = w->draws;
  w->Refresh(false, NULL);
  w->Update();
  pump_events(300);
  // A hidden window gets no draw, not even after an explicit Refresh and Update.
  EXPECT_EQ(w->draws, before);

  w->Show();
  w->refresh_no_erase();
  EXPECT_TRUE(pump_until([&] { return w->draws > before; }, 5000));
}

TEST(embedded_window, animation_list_holds_each_window_once) {
  frame_holder top(new_top_frame());
  probe_window* a = new probe_window(top.frame);
  probe_window* b = new probe_window(top.frame);
  a->add_to_animation_list();
  // A second add leaves a single entry.
  a->add_to_animation_list();
  EXPECT_EQ(animation_list(), (std::vector<vorl_embedded_window*>{a}));
  b->add_to_animation_list();
  // New entries go to the front.
  EXPECT_EQ(animation_list(), (std::vector<vorl_embedded_window*>{b, a}));

  a->animation_result = 1;
  b->animation_result = 0;
  vorl_embedded_window_animate_all(20);
  EXPECT_EQ(a->animations, 1);
  EXPECT_EQ(b->animations, 1);
  EXPECT_EQ(a->last_milliseconds, 20);
  // b's result of 0 took it out and cleared its link; a's result of 1 kept it.
  EXPECT_EQ(animation_list(), (std::vector<vorl_embedded_window*>{a}));
  EXPECT_EQ(b->animation_next, nullptr);

  a->remove_from_animation_list();
  // Removing a window that is not in the list does nothing.
  a->remove_from_animation_list();
  EXPECT_TRUE(animation_list().empty());
  vorl_embedded_window_animate_all(20);  // an empty list: nothing happens
  EXPECT_EQ(a->animations, 1);
}

TEST(embedded_window, base_callback_logs_once_and_leaves_the_list) {
  frame_holder top(new_top_frame());
  probe_window* w = new probe_window(top.frame);
  w->animation_result = -1;
  w->add_to_animation_list();
  log_capture log(1);
  // The base callback logs once and its result takes the window out, so the second pass no longer
  // calls it and the count stays 1.
  vorl_embedded_window_animate_all(20);
  vorl_embedded_window_animate_all(20);
  EXPECT_EQ(log.text(), "Error in vorl_embedded_window::animation_callback(), this handler should never be called.\n");
  EXPECT_EQ(w->animations, 1);
  EXPECT_TRUE(animation_list().empty());
  {
    // At capture level 0 the same message is not written.
    log_capture silent(0);
    w->add_to_animation_list();
    vorl_embedded_window_animate_all(20);
    EXPECT_EQ(silent.text(), "");
  }
}

TEST(embedded_window, destroyed_windows_leave_the_list) {
  frame_holder top(new_top_frame());
  probe_window* a = new probe_window(top.frame);
  probe_window* b = new probe_window(top.frame);
  probe_window* c = new probe_window(top.frame);
  a->add_to_animation_list();
  b->add_to_animation_list();
  c->add_to_animation_list();
  // A destructor unlinks its window; deleting b, in the middle, joins c straight to a.
  delete b;
  EXPECT_EQ(animation_list(), (std::vector<vorl_embedded_window*>{c, a}));
  delete c;
  delete a;
  EXPECT_TRUE(animation_list().empty());
}

TEST(embedded_window, callbacks_may_remove_or_destroy_windows_during_a_pass) {
  frame_holder top(new_top_frame());
  // List order: first, second, third (added last to first).
  probe_window* third = new probe_window(top.frame);
  probe_window* second = new probe_window(top.frame);
  probe_window* first = new probe_window(top.frame);
  third->add_to_animation_list();
  second->add_to_animation_list();
  first->add_to_animation_list();

  // The first takes the second out: the pass goes on with the third.
  first->during_animation = [&](probe_window*) { second->remove_from_animation_list(); };
  vorl_embedded_window_animate_all(20);
  EXPECT_EQ(second->animations, 0);
  EXPECT_EQ(third->animations, 1);
  EXPECT_EQ(animation_list(), (std::vector<vorl_embedded_window*>{first, third}));

  // The first destroys the third, which the pass would call next.
  first->during_animation = [&](probe_window*) { delete third; };
  vorl_embedded_window_animate_all(20);
  EXPECT_EQ(animation_list(), (std::vector<vorl_embedded_window*>{first}));

  // A window destroys itself and returns 0.
  first->during_animation = nullptr;
  second->add_to_animation_list();
  second->animation_result = 0;
  // second deletes itself inside its own callback; first runs in each of the three passes, hence
  // 3.
  second->during_animation = [](probe_window* self) { delete self; };
  vorl_embedded_window_animate_all(20);
  EXPECT_EQ(animation_list(), (std::vector<vorl_embedded_window*>{first}));
  EXPECT_EQ(first->animations, 3);

  // Added during a pass: called from the next pass on.
  probe_window* late = new probe_window(top.frame);
  // A window added during a pass goes to the front, behind the pass's position, so that pass does
  // not reach it.
  first->during_animation = [&](probe_window*) { late->add_to_animation_list(); };
  vorl_embedded_window_animate_all(20);
  EXPECT_EQ(late->animations, 0);
  first->during_animation = nullptr;
  vorl_embedded_window_animate_all(20);
  EXPECT_EQ(late->animations, 1);
  late->remove_from_animation_list();
  // The list is global: both are taken out so later tests start with an empty list.
  first->remove_from_animation_list();
}

// ---- progress bar -----------------------------------------------------------------

class counted_bar : public vorl_progress_bar {
 public:
  explicit counted_bar(wxWindow* parent) : vorl_progress_bar(parent, wxID_ANY, "bar") {}
  // Counts repaint requests and checks that none asks for erasing.
  void Refresh(bool erase, const wxRect* rect) override {
    ++refreshes;
    EXPECT_FALSE(erase);
    vorl_progress_bar::Refresh(erase, rect);
  }
  int refreshes = 0;
};

// The columns of a drawn bar: 'b' bar colour, 'g' background, '?' else.
std::string bar_columns(vorl_bitmap& canvas, int row, const rgba& bar, const rgba& background) {
  std::string out;
  for (int x = 0; x < canvas.GetWidth(); ++x) {
    const rgba p = pixel_at(canvas, x, row);
    out += p == bar ? 'b' : p == background ? 'g' : '?';
  }
  return out;
}

TEST(progress_bar, starts_small_empty_and_green_on_black) {
  frame_holder top(new_top_frame());
  counted_bar* bar = new counted_bar(top.frame);
  // The bar takes no size, so its canvas starts at 20 x 20.
  EXPECT_EQ(bar->canvas->GetWidth(), 20);
  EXPECT_EQ(bar->canvas->GetHeight(), 20);
  // -1 marks that nothing has been drawn yet.
  EXPECT_EQ(bar->drawn_percent, -1.0);
  EXPECT_EQ(bar->value_percent.load(), 0.0);
  EXPECT_EQ(bar->bar_colour.g, 255);
  // One sum checks that the bar's red and blue and all three background components are 0.
  EXPECT_EQ(bar->bar_colour.r + bar->bar_colour.b + bar->background_colour.r + bar->background_colour.g +
                bar->background_colour.b,
            0);
  EXPECT_EQ(bar->GetWindowBorderSize(), wxSize(0, 0));
}

TEST(progress_bar, fills_the_share_of_columns_clamped_to_the_bar) {
  frame_holder top(new_top_frame(wxPoint(0, 0), wxSize(500, 320)));
  counted_bar* bar = new counted_bar(top.frame);
  bar->set_size_and_position(10, 280, 460, 10);
  bar->set_bar_colour(128, 128, 128);
  bar->set_background_colour(32, 32, 32);
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double percent;
    int bar_columns;
  } cases[] = {{50, 230},   {33.3, 153}, {0, 0},      {-20, 0},  {100, 460},    {150, 460},
               {99.99, 459}, {0.2, 0},   {0.3, 1},    {inf, 460}, {-inf, 0},     {1e308, 460},
               {-1e308, 0},  {std::nan(""), 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.percent);
    vorl_bitmap canvas(460, 10);
    // Presetting with a value neither colour has makes any pixel draw leaves untouched show up as
    // '?'.
    preset(canvas, {1, 2, 3, 4});
    bar->set_value_no_refresh(c.percent);
    // The bar draws onto a separate canvas here, not its own.
    bar->draw(&canvas);
    const std::string expected =
        std::string(c.bar_columns, 'b') + std::string(460 - c.bar_columns, 'g');
    for (int row = 0; row < 10; ++row)
      ASSERT_EQ(bar_columns(canvas, row, {128, 128, 128, 255}, {32, 32, 32, 255}), expected) << row;
    // drawn_percent keeps the raw value, out of range or infinite; NaN needs isnan because it
    // equals nothing, itself included.
    if (std::isnan(c.percent))
      EXPECT_TRUE(std::isnan(bar->drawn_percent));
    else
      EXPECT_EQ(bar->drawn_percent, c.percent);
  }
}

TEST(progress_bar, repaints_only_when_the_value_changed) {
  frame_holder top(new_top_frame());
  counted_bar* bar = new counted_bar(top.frame);
  vorl_bitmap canvas(20, 20);

  // A new bar has drawn nothing: its first check repaints although 0 % is
  // what it holds.
  bar->refresh_if_changed();
  // refresh_if_changed compares the held value with drawn_percent; -1 differs from 0, so a repaint
  // is asked for.
  EXPECT_EQ(bar->refreshes, 1);
  bar->draw(&canvas);
  // draw set drawn_percent to 0, so nothing has changed.
  bar->refresh_if_changed();
  EXPECT_EQ(bar->refreshes, 1);

  bar->set_value(42.0);
  // set_value stores and repaints only when the value differs from what was drawn.
  EXPECT_EQ(bar->refreshes, 2);
  bar->draw(&canvas);
  bar->set_value(42.0);
  EXPECT_EQ(bar->refreshes, 2);

  // Stored without a repaint, shown at the next check.
  bar->set_value_no_refresh(43.0);
  EXPECT_EQ(bar->refreshes, 2);
  bar->refresh_if_changed();
  EXPECT_EQ(bar->refreshes, 3);

  // A NaN never equals what was drawn.
  bar->set_value_no_refresh(std::nan(""));
  bar->draw(&canvas);
  bar->refresh_if_changed();
  bar->refresh_if_changed();
  bar->set_value(std::nan(""));
  // From 3 to 6: each of the two checks and set_value see NaN differ from the drawn NaN.
  EXPECT_EQ(bar->refreshes, 6);

  // redraw asks for a repaint too.
  bar->redraw(0);
  // redraw repaints whatever the value.
  EXPECT_EQ(bar->refreshes, 7);
}

TEST(progress_bar, colour_changes_wait_for_the_next_paint) {
  frame_holder top(new_top_frame());
  counted_bar* bar = new counted_bar(top.frame);
  vorl_bitmap canvas(20, 20);
  bar->set_value_no_refresh(50);
  bar->draw(&canvas);
  const int before = bar->refreshes;
  bar->set_bar_colour(1, 2, 3);
  bar->set_background_colour(4, 5, 6);
  // Colour setters ask for no repaint.
  EXPECT_EQ(bar->refreshes, before);
  // The canvas still shows the old green on black; 50 % of 20 columns is 10.
  EXPECT_EQ(bar_columns(canvas, 0, {0, 255, 0, 255}, {0, 0, 0, 255}), std::string(10, 'b') + std::string(10, 'g'));
  bar->draw(&canvas);
  // The next draw uses the new colours in every row, the last one included.
  EXPECT_EQ(bar_columns(canvas, 19, {1, 2, 3, 255}, {4, 5, 6, 255}), std::string(10, 'b') + std::string(10, 'g'));
}

TEST(progress_bar, paints_on_screen_when_asked) {
  frame_holder top(new_top_frame());
  // In a panel: a frame would stretch its only child over its whole area.
  wxWindow* panel = new wxWindow(top.frame, wxID_ANY);
  counted_bar* bar = new counted_bar(panel);
  bar->set_size_and_position(0, 0, 100, 10);
  top.frame->Show();
  bar->set_value(25);
  // set_value asks for a repaint; painting draws onto the bar's own canvas, and drawn_percent
  // tells when that has happened.
  ASSERT_TRUE(pump_until([&] { return bar->drawn_percent == 25; }, 5000));
  // 25 % of 100 columns is 25.
  EXPECT_EQ(bar_columns(*bar->canvas, 5, {0, 255, 0, 255}, {0, 0, 0, 255}),
            std::string(25, 'b') + std::string(75, 'g'));
}

// ---- frames --------------------------------------------------------------------

TEST(frame, is_named_after_its_title_and_takes_default_icons_once_set) {
  // The default icon bundle is global and starts unset, so this test relies on nothing having
  // added an icon before it.
  ASSERT_EQ(vorl_frame_get_default_icons(), nullptr);
  vorl_frame* before = new vorl_frame(NULL, wxID_ANY, "Main", wxDefaultPosition, wxSize(100, 80), wxDEFAULT_FRAME_STYLE);
  frame_holder hold_before(before);
  // The name is "vorl frame " followed by the title.
  EXPECT_EQ(before->GetName(), "vorl frame Main");
  EXPECT_EQ(before->GetTitle(), "Main");
  EXPECT_TRUE(before->GetIcons().IsEmpty());

  wxIcon icon;
  icon.CopyFromBitmap(vorl_bitmap(16, 16));
  // The first added icon makes the getter return the global bundle.
  vorl_frame_add_default_icon(icon);
  ASSERT_EQ(vorl_frame_get_default_icons(), &vorl_frame_default_icons);
  EXPECT_EQ(vorl_frame_default_icons.GetIconCount(), 1u);

  vorl_frame* after = new vorl_frame(NULL, wxID_ANY, "Quenvale Launcher", wxDefaultPosition, wxSize(100, 80), 0);
  frame_holder hold_after(after);
  EXPECT_EQ(after->GetName(), "vorl frame Quenvale Launcher");
  EXPECT_EQ(after->GetIcons().GetIconCount(), 1u);
  // Only frames made after an icon was added take it.
  EXPECT_TRUE(before->GetIcons().IsEmpty());
}

// ---- centring -------------------------------------------------------------------

TEST(center_window, centres_on_the_display_client_area) {
  // Without a window manager, Xvfb's client area is its whole 1920 x 1080.
  frame_holder top(new_top_frame(wxPoint(5, 5), wxSize(480, 300)));
  log_capture log(2);
  wx_center_window(top.frame);
  // (1920 - 480) / 2 = 720 and (1080 - 300) / 2 = 390; the size stays as it was.
  EXPECT_EQ(top.frame->GetPosition(), wxPoint(720, 390));
  EXPECT_EQ(top.frame->GetSize(), wxSize(480, 300));
  // At level 2 the display size is logged.
  EXPECT_EQ(log.text(), "wx_center_window(), got screen/display size of 1920, 1080.\n");
}

TEST(center_window, a_window_off_every_screen_is_centred_on_the_first_display) {
  frame_holder top(new_top_frame(wxPoint(5000, -4000), wxSize(480, 300)));
  wx_center_window(top.frame);
  // A window on no display is still centred on the first one.
  EXPECT_EQ(top.frame->GetPosition(), wxPoint(720, 390));
}

TEST(center_window, falls_back_to_640_by_480_and_truncates_towards_zero) {
  frame_holder top(new_top_frame(wxPoint(5, 5), wxSize(480, 300)));
  {
    log_capture log(1);
    wx_center_window_in_area(top.frame, 0, 0);
    // Each size of 0 or less is replaced, x by 640 and y by 480: (640 - 480) / 2 = 80 and (480 -
    // 300) / 2 = 90; each replacement is logged at level 1.
    EXPECT_EQ(top.frame->GetPosition(), wxPoint(80, 90));
    EXPECT_EQ(log.text(),
              "Error in wx_center_window(), got bogus screen/display xsize of 0.  Setting to 640.\n"
              "Error in wx_center_window(), got bogus screen/display ysize of 0.  Setting to 480.\n");
  }
  {
    log_capture log(2);
    wx_center_window_in_area(top.frame, -5, 1080);
    // Only x is replaced: 80, and (1080 - 300) / 2 = 390; level 2 adds the size line with the
    // replaced width.
    EXPECT_EQ(top.frame->GetPosition(), wxPoint(80, 390));
    EXPECT_EQ(log.text(),
              "Error in wx_center_window(), got bogus screen/display xsize of -5.  Setting to 640.\n"
              "wx_center_window(), got screen/display size of 640, 1080.\n");
  }
  {
    log_capture log(0);
    wx_center_window_in_area(top.frame, 0, 0);
    // At level 0 neither error is logged.
    EXPECT_EQ(log.text(), "");
  }
  frame_holder wide(new_top_frame(wxPoint(5, 5), wxSize(481, 100)));
  wx_center_window_in_area(wide.frame, 400, 300);
  // (400 - 481) / 2 = -40.5 truncates towards zero to -40; (300 - 100) / 2 = 100.
  EXPECT_EQ(wide.frame->GetPosition(), wxPoint(-40, 100));
}

TEST(center_window, centres_over_another_window_and_shows_it) {
  frame_holder reference(new_top_frame(wxPoint(100, 50), wxSize(400, 300)));
  frame_holder window(new_top_frame(wxPoint(0, 0), wxSize(200, 100)));
  ASSERT_FALSE(window.frame->IsShown());
  wx_center_window_on(reference.frame, window.frame);
  // 100 + (400 - 200) / 2 = 200 and 50 + (300 - 100) / 2 = 150.
  EXPECT_EQ(window.frame->GetPosition(), wxPoint(200, 150));
  EXPECT_EQ(window.frame->GetSize(), wxSize(200, 100));
  // Centring on a window also shows a hidden one.
  EXPECT_TRUE(window.frame->IsShown());

  // A shown window is hidden and shown again: it stays shown.
  int shows = 0, hides = 0;
  window.frame->Bind(wxEVT_SHOW, [&](wxShowEvent& e) {
    (e.IsShown() ? shows : hides)++;
    // Skip lets the toolkit's own show handling run as well.
    e.Skip();
  });
  reference.frame->SetSize(0, 0, 100, 100);
  wx_center_window_on(reference.frame, window.frame);
  pump_events(100);
  // 0 + (100 - 200) / 2 = -50 and 0 + (100 - 100) / 2 = 0.
  EXPECT_EQ(window.frame->GetPosition(), wxPoint(-50, 0));
  EXPECT_TRUE(window.frame->IsShown());
  // The shown window got exactly one hide and one show and ended shown.
  EXPECT_EQ(hides, 1);
  EXPECT_EQ(shows, 1);
}

// ---- toolkit strings ---------------------------------------------------------------

TEST(wx_string, appends_the_ascii_form_to_a_fixed_string) {
  const struct {
    const char* name;
    wxString text;
    const char* expected;
  } cases[] = {
      {"empty", wxString(), "x"},
      {"ascii", wxString("abc"), "xabc"},
      {"umlauts", wxString::FromUTF8("Gr\xc3\xb6\xc3\x9f" "e"), "xGroesse"},
      {"accents_and_euro", wxString::FromUTF8("caf\xc3\xa9 \xe2\x82\xac" "5"), "xcafe EU5"},
      {"quotes", wxString::FromUTF8("\xe2\x80\x9cok\xe2\x80\x9d"), "x\"ok\""},
      {"cjk", wxString::FromUTF8("\xe6\x97\xa5\xe6\x9c\xac"), "x.."},
      {"emoji", wxString::FromUTF8("\xf0\x9f\x98\x80"), "x."},
      {"controls", wxString("a\tb\x07" "c"), "xa\tbc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vorl_fixed_string out;
    out.set("x");
    wx_string_to_fixed_string(c.text, &out);
    EXPECT_STREQ(out.text, c.expected);
    // The length field has to match the text.
    EXPECT_EQ(out.length, static_cast<int>(std::strlen(c.expected)));
  }
}

TEST(wx_string, fixed_string_is_cut_at_its_capacity) {
  vorl_fixed_string out;
  wx_string_to_fixed_string(wxString(wxUniChar('a'), 7000), &out);
  // 7000 characters stop at 5999.
  EXPECT_EQ(std::strlen(out.text), 5999u);
}

TEST(wx_string, unconvertible_text_gives_the_empty_text) {
  // A character beyond U+10FFFF has no UTF-8 form; the toolkit asserts
  // about it, which this test expects.
  wxString bad;
  bad.append(wxUniChar(0x61));
  bad.append(wxUniChar(0x110000));
  // The assert handler is silenced only around the conversions and restored before any ASSERT can
  // leave the test.
  const wxAssertHandler_t previous = wxSetAssertHandler(
      [](const wxString&, int, const wxString&, const wxString&, const wxString&) {});
  const size_t converted_length = bad.mb_str(wxMBConvStrictUTF8()).length();
  vorl_fixed_string out;
  out.set("x");
  wx_string_to_fixed_string(bad, &out);
  char buffer[8] = "zzzzzzz";
  const int written = wx_string_to_buffer(bad, buffer, sizeof buffer);
  wxSetAssertHandler(previous);
  // Strict UTF-8 conversion yields nothing, which makes this text unconvertible.
  ASSERT_EQ(converted_length, 0u);
  EXPECT_STREQ(out.text, "x");
  EXPECT_EQ(written, 0);
  // Unconvertible text leaves the fixed string as it was and writes an empty text of length 0 into
  // the buffer.
  EXPECT_STREQ(buffer, "");
}

TEST(wx_string, buffer_holds_at_most_size_minus_one_characters) {
  const wxString grosse = wxString::FromUTF8("Gr\xc3\xb6\xc3\x9f" "e");
  char buffer[16];
  // Filling with 'z' exposes a missing terminator.
  std::memset(buffer, 'z', sizeof buffer);
  // A size of n holds n - 1 characters and the terminator: 4 gives "Gro", 3.
  EXPECT_EQ(wx_string_to_buffer(grosse, buffer, 4), 3);
  EXPECT_STREQ(buffer, "Gro");
  // ö and ß widen the five characters to seven.
  EXPECT_EQ(wx_string_to_buffer(grosse, buffer, 16), 7);
  EXPECT_STREQ(buffer, "Groesse");
  // A size of 1 holds only the terminator.
  EXPECT_EQ(wx_string_to_buffer(grosse, buffer, 1), 0);
  EXPECT_EQ(buffer[0], '\0');
  buffer[0] = 'q';
  // A size of 0 writes nothing, so the 'q' stays.
  EXPECT_EQ(wx_string_to_buffer(grosse, buffer, 0), 0);
  EXPECT_EQ(buffer[0], 'q');
  // A null buffer gives 0.
  EXPECT_EQ(wx_string_to_buffer(grosse, nullptr, 8), 0);
}

}  // namespace

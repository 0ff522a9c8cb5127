// Which items and options the dialog offers, per method, trim and rough offset, as the user sees
// the dialog; and the stand-in refusing a user who reaches for what is not offered.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <tuple>

#include "dialog_session.h"

namespace dialog_test {
namespace {

// What the user may use, by method (0 distance, 1 draft, 2 3D axial).
struct Offered {
    // The tables fill this struct by position: {1, 0, false} is method 1, trim 0, rough off, with
    // file_on left at true. A new member has to go at the end, or every row changes its meaning.
    int method, trim;
    bool rough;
    bool file_on = true;  // what the dialog file says for what the tool never sets

    // Expected sensitivity of one item. For {1, 0, false} HEIGHT, ANGLE, TRIM, ROUGH and COPY are
    // on, while DISTANCE, DIMENSION, VECTOR and EXTEND are off. An id not named in a test falls
    // through to file_on, so an item the tool newly controls needs its own line here.
    bool item(const std::string &id) const {
        const bool planar = method != 2;
        if (id == "DISTANCE") return method == 0;
        if (id == "HEIGHT" || id == "ANGLE") return method == 1;
        if (id == "DIMENSION" || id == "VECTOR") return method == 2;
        if (id == "TRIM" || id == "ROUGH") return planar;
        // Both conditions count: trim 1 alone is not enough, because method 2 can be opened with
        // trim 1 and must still show EXTEND off.
        if (id == "EXTEND") return planar && trim == 1;
        if (id == "COPY") return planar && !rough;
        return file_on;  // METHOD, GROUP, TOLERANCE, INPUT, SELECT, REVERSE, SHOW
    }
    // Options are judged apart from their item. With method 2 and rough off, TRIM itself is off,
    // yet its option 0 is still expected on. METHOD option 2 is expected off even when the file
    // makes every option sensitive.
    bool option(const std::string &id, int k) const {
        if (id == "METHOD") return k != 2;
        if (id == "TRIM" && k == 0) return !rough;
        return file_on;
    }
};

// Gives the head of a failure text. file_on is left out; the test's AllOn or AllOff name tells it
// instead.
std::ostream &operator<<(std::ostream &os, const Offered &o) {
    return os << "method " << o.method << ", trim " << o.trim << ", rough " << (o.rough ? "on" : "off");
}

::testing::AssertionResult offers(const standin::DialogSnapshot &s, const Offered &o) {
    ::testing::AssertionResult r = ::testing::AssertionSuccess();
    // Stays true until the first mismatch, so that the head of the message is written once.
    bool ok = true;
    // The first call swaps the success for a failure that names the state and the last step; later
    // calls return the same result to append to. One run therefore lists every mismatch instead of
    // stopping at the first.
    auto fail = [&]() -> ::testing::AssertionResult & {
        // Step 0 is the dialog as opened, when no step has been played that could be described.
        if (ok) r = ::testing::AssertionFailure() << "with " << o << " after '" << (s.step ? standin::describe(s.played) : "open") << "':";
        ok = false;
        return r;
    };
    // Nine items ruled by the state plus the seven left to the file make 16. The loop below only
    // walks the items present, so a missing one would go unnoticed without this count.
    if (s.items.size() != 16) fail() << " the dialog has " << s.items.size() << " items";
    for (const standin::ItemState &it : s.items) {
        if (it.sensitive != o.item(it.id)) fail() << " " << it.id << (it.sensitive ? " on" : " off");
        for (std::size_t k = 0; k < it.option_sensitive.size(); ++k)
            if (it.option_sensitive[k] != o.option(it.id, static_cast<int>(k)))
                fail() << " " << it.id << " option " << k << (it.option_sensitive[k] ? " on" : " off");
    }
    // The shown values are compared too: the right items could be on while the dialog displays
    // another method, trim or rough setting than the one expected.
    if (item(s, "METHOD").integer != o.method) fail() << " METHOD shows " << item(s, "METHOD").integer;
    if (item(s, "TRIM").integer != o.trim) fail() << " TRIM shows " << item(s, "TRIM").integer;
    if ((item(s, "ROUGH").integer != 0) != o.rough) fail() << " ROUGH shows " << item(s, "ROUGH").integer;
    return r;
}

struct State {
    std::string name;
    std::vector<Step> steps;  // how the user gets there in a run
    Offered offered;
};

void PrintTo(const State &s, std::ostream *os) { *os << s.name; }

class SensitivityInRun : public DialogTest, public ::testing::WithParamInterface<State> {};

// Plays the steps in a real run and compares the dialog after the last of them. The script ends
// with the close box, so no OK is needed to end the dialog.
TEST_P(SensitivityInRun, MatchesTheMethod) {
    const State &st = GetParam();
    std::vector<Step> script = st.steps;
    script.push_back(Step::close_box());
    queue_pass(make_chain(), script);
    run_tool();

    // st.steps.size() leaves out the close box added above. For Defaults it is 0, which asks for
    // the dialog as opened.
    standin::DialogSnapshot s = snapshot_after(1, st.steps.size());
    // Together with the comparison of the played step, this makes sure the snapshot belongs to the
    // end of the script and not to an earlier state that happens to look the same.
    EXPECT_EQ(static_cast<std::size_t>(s.step), st.steps.size());
    if (!st.steps.empty()) {
        EXPECT_EQ(s.played, st.steps.back());
    }
    EXPECT_TRUE(offers(s, st.offered));
}

const Step kDraft = Step::choose("METHOD", 1);
const Step kRough = Step::toggle("ROUGH");

// The expected trim is not always the chosen one: RoughFromTrimZero picks trim 0 and expects 1,
// because switching rough on moves it. RoughOffAgain toggles twice and must get COPY and TRIM
// option 0 back.
INSTANTIATE_TEST_SUITE_P(
    States, SensitivityInRun,
    ::testing::Values(State{"Defaults", {}, {0, 1, false}},
                      State{"Draft", {kDraft}, {1, 1, false}},
                      State{"DraftTrimZero", {kDraft, Step::choose("TRIM", 0)}, {1, 0, false}},
                      State{"DraftTrimThree", {kDraft, Step::choose("TRIM", 3)}, {1, 3, false}},
                      State{"TrimTwo", {Step::choose("TRIM", 2)}, {0, 2, false}},
                      State{"TrimThree", {Step::choose("TRIM", 3)}, {0, 3, false}},
                      State{"Rough", {kRough}, {0, 1, true}},
                      State{"RoughFromTrimZero", {Step::choose("TRIM", 0), kRough}, {0, 1, true}},
                      State{"RoughTrimTwo", {Step::choose("TRIM", 2), kRough}, {0, 2, true}},
                      State{"RoughOffAgain", {kRough, kRough}, {0, 1, false}},
                      State{"DraftRough", {kDraft, kRough}, {1, 1, true}},
                      State{"BackToDistance", {kDraft, Step::choose("METHOD", 0)}, {0, 1, false}},
                      // Apply loads METHOD again and refreshes the dialog for the next input.
                      State{"DraftAfterApply", {kDraft, Step::apply()}, {1, 1, false}}),
    [](const ::testing::TestParamInfo<State> &info) { return info.param.name; });

// trim and rough vary although method 2 offers neither, to show that leftover planar settings
// switch nothing planar on.
struct Axial {
    std::string name;
    int trim;
    bool rough;
};

void PrintTo(const Axial &a, std::ostream *os) { *os << a.name; }

class SensitivityAxial : public DialogTest, public ::testing::WithParamInterface<Axial> {};

// The 3D-axial method is never offered, so its dialog is opened on a state set by hand.
TEST_P(SensitivityAxial, OffersTheAxisAndNothingPlanar) {
    const Axial &a = GetParam();
    // The callback puts the state into g_par directly, as no user step can choose method 2.
    // Pressing SHOW gives a second snapshot, so the state is checked after an event as well as on
    // opening.
    open_dialog(make_chain(), {Step::press("SHOW"), Step::close_box()}, [&] {
        g_par.method = 2;
        g_par.trim = a.trim;
        g_par.rough = a.rough ? 1 : 0;
    });
    EXPECT_TRUE(offers(snapshot_open(1), {2, a.trim, a.rough}));
    EXPECT_TRUE(offers(snapshot(1, Step::press("SHOW")), {2, a.trim, a.rough}));
}

INSTANTIATE_TEST_SUITE_P(States, SensitivityAxial,
                         ::testing::Values(Axial{"TrimOne", 1, false}, Axial{"TrimZero", 0, false},
                                           Axial{"Rough", 1, true}),
                         [](const ::testing::TestParamInfo<Axial> &info) { return info.param.name; });

// The dialog file with every item and option sensitive, or every one insensitive, in a
// folder of this process; the caller removes it.
std::string dialog_variant(bool on) {
    // Starts from the real dialog file, so the variants keep its items and their order and differ
    // only in sensitivity.
    std::ifstream in(std::string(QUENLAR_DIALOG_DIR) + "/quenlar.dlg");
    std::ostringstream text;
    for (std::string line; std::getline(in, line);) {
        const std::string mark = " insensitive";
        // The length test must come first: the subtraction is unsigned and would wrap round on a
        // line shorter than the mark. Removing the mark in both variants also keeps it from being
        // written twice when everything is switched off.
        if (line.size() >= mark.size() && line.compare(line.size() - mark.size(), mark.size(), mark) == 0)
            line.resize(line.size() - mark.size());
        const std::size_t start = line.find_first_not_of(' ');
        // The blank after each keyword is part of the match, so longer words that begin alike are
        // left alone. compare throws when start is npos, hence the earlier test for a blank line.
        if (!on && start != std::string::npos && (line.compare(start, 5, "item ") == 0 || line.compare(start, 7, "option ") == 0))
            line += mark;
        text << line << '\n';
    }
    // The process id keeps test programs running side by side apart. Within one process both
    // variants share this path, so the caller has to be done with one before asking for the next.
    const std::string dir = ::testing::TempDir() + "quenlar-dialog-" + std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0700);
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the path is returned.
    std::ofstream(dir + "/quenlar.dlg") << text.str();
    return dir;
}

struct Start {
    std::string name;
    int method, trim;
    bool rough;
};

void PrintTo(const Start &s, std::ostream *os) { *os << s.name; }

class SensitivityFromAnyStart : public DialogTest,
                                public ::testing::WithParamInterface<std::tuple<bool, Start>> {};

// Every row reaches its own item or option: whatever the dialog file starts with, the dialog
// then offers exactly what the state allows, and what the tool never sets stays as the file says.
TEST_P(SensitivityFromAnyStart, EveryRowReachesItsItemOrOption) {
    const bool on = std::get<0>(GetParam());
    const Start &st = std::get<1>(GetParam());
    const std::string dir = dialog_variant(on);
    // Has to be set before the dialog is opened, or the variant would not be the file it starts
    // from.
    standin::set_dialog_path({dir});
    open_dialog(make_chain(), {Step::close_box()}, [&] {
        g_par.method = st.method;
        g_par.trim = st.trim;
        g_par.rough = st.rough ? 1 : 0;
    });
    // The file goes first, because rmdir only removes an empty folder.
    std::remove((dir + "/quenlar.dlg").c_str());
    ::rmdir(dir.c_str());
    // Passing on as file_on makes the items and options the tool never sets follow the variant,
    // while the ruled ones must come out the same from both files.
    EXPECT_TRUE(offers(snapshot_open(1), {st.method, st.trim, st.rough, on}));
}

// Two files times five starts give ten tests, with names such as AllOffDraftTrimTwo.
INSTANTIATE_TEST_SUITE_P(
    Files, SensitivityFromAnyStart,
    ::testing::Combine(::testing::Bool(),
                       ::testing::Values(Start{"Distance", 0, 1, false}, Start{"DistanceTrimZero", 0, 0, false},
                                         Start{"Rough", 0, 1, true}, Start{"DraftTrimTwo", 1, 2, false},
                                         Start{"Axial", 2, 1, false})),
    [](const auto &info) {
        return std::string(std::get<0>(info.param) ? "AllOn" : "AllOff") + std::get<1>(info.param).name;
    });

struct Reach {
    std::string name;
    std::vector<Step> before;
    Step step;                     // what the user cannot do
    standin::StepRefusal refusal;  // why the stand-in refuses it
};

void PrintTo(const Reach &r, std::ostream *os) { *os << r.name; }

class Unreachable : public DialogTest, public ::testing::WithParamInterface<Reach> {};

// The stand-in refuses the step and nothing in the tool runs for it.
TEST_P(Unreachable, StepIsRefused) {
    const Reach &r = GetParam();
    // The violation is wanted here, so it is announced before the run, with the call during which
    // the steps are played.
    expect_violation(standin::ViolationKind::step_refused, standin::HostOp::UF_STYLER_create_dialog);
    std::vector<Step> script = r.before;
    script.push_back(r.step);
    // OK after the refused step shows that the dialog is still usable, and yields the offset
    // request checked at the end.
    script.push_back(Step::ok());
    queue_pass(make_chain(), script);
    run_tool();

    // The base for comparison is the state just before the refused step: the last allowed step, or
    // the opened dialog when there was none.
    standin::DialogSnapshot s0 = r.before.empty() ? snapshot_open(1) : snapshot(1, r.before.back());
    standin::DialogSnapshot s1 = snapshot(1, r.step);
    for (std::size_t i = 0; i < s0.items.size() && i < s1.items.size(); ++i) {
        EXPECT_EQ(s1.items[i].integer, s0.items[i].integer) << s0.items[i].id;
        EXPECT_EQ(s1.items[i].real, s0.items[i].real) << s0.items[i].id;
    }
    int refused = 0;
    // Each comparison adds 0 or 1, so this counts the refused steps among the events.
    for (const Seen &e : seen()) refused += e.kind == standin::EventKind::step_refused;
    EXPECT_EQ(refused, 1);
    const auto v = standin::violations();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].refusal, r.refusal);
    EXPECT_EQ(v[0].item, r.step.item);
    // Choosing in VECTOR must not get as far as asking the user for a vector.
    EXPECT_EQ(quenlar_test::count_of(standin::HostOp::UF_UI_specify_vector), 0);
    // OK then works on what the user could set: never the 3D-axial kind.
    auto requests = standin::offset_requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests[0].kind, 9);
}

using SR = standin::StepRefusal;
// insensitive_option stands where the item itself can be used but the option cannot: METHOD is on
// while its option 2 is off, and with rough on TRIM is on while option 0 is off. The other rows
// reach for an item that is off as a whole.
INSTANTIATE_TEST_SUITE_P(
    Steps, Unreachable,
    ::testing::Values(
        Reach{"AxialMethod", {}, Step::choose("METHOD", 2), SR::insensitive_option},
        Reach{"AxialMethodFromDraft", {kDraft}, Step::choose("METHOD", 2), SR::insensitive_option},
        Reach{"HeightInDistanceMethod", {}, Step::set_real("HEIGHT", 4.0), SR::insensitive_item},
        Reach{"DistanceInDraftMethod", {kDraft}, Step::set_real("DISTANCE", 4.0), SR::insensitive_item},
        Reach{"VectorInDistanceMethod", {}, Step::choose("VECTOR", 6), SR::insensitive_item},
        Reach{"DimensionInDraftMethod", {kDraft}, Step::set_real("DIMENSION", 3.0), SR::insensitive_item},
        Reach{"ExtendWithTrimTwo", {Step::choose("TRIM", 2)}, Step::set_real("EXTEND", 0.5), SR::insensitive_item},
        Reach{"CopyWithRough", {kRough}, Step::set_int("COPY", 4), SR::insensitive_item},
        Reach{"TrimZeroWithRough", {kRough}, Step::choose("TRIM", 0), SR::insensitive_option}),
    [](const ::testing::TestParamInfo<Reach> &info) { return info.param.name; });

}  // namespace
}  // namespace dialog_test

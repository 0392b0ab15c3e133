// The person's keys, one table for every back end and --help: which act in
// a terminal and which in the window alone, and the help that lists them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/picture_status.h"
#include "pc/person_keys.h"
#include "support/test_support.h"

namespace {

using pc::KeysFrom;
using pc::PersonAction;

TEST(PersonKeys, EachCharacterActsWhereItsBackEndHasIt) {
    struct {
        char typed;
        PersonAction window, terminal;
    } cases[] = {
        {'q', PersonAction::end_playback, PersonAction::end_playback},
        {'Q', PersonAction::end_playback, PersonAction::end_playback},
        {' ', PersonAction::pause, PersonAction::pause},
        {'.', PersonAction::step, PersonAction::step},
        {',', PersonAction::step_back, PersonAction::step_back},
        {'S', PersonAction::snapshot, PersonAction::snapshot},
        {'f', PersonAction::fullscreen, PersonAction::none}, // the window's view alone
        {'z', PersonAction::zoom, PersonAction::none},
        {'0', PersonAction::none, PersonAction::none},       // the program's
        {'7', PersonAction::none, PersonAction::none},
        {'\x1b', PersonAction::none, PersonAction::none},    // Esc is the program's too
        {'\0', PersonAction::none, PersonAction::none},
        {'a', PersonAction::none, PersonAction::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.typed));
        EXPECT_EQ(pc::person_action(c.typed, KeysFrom::window), c.window);
        EXPECT_EQ(pc::person_action(c.typed, KeysFrom::terminal), c.terminal);
    }
}

// The terminal picture gives the program Esc for q, whatever its scan code,
// and every other key as typed.
TEST(PersonKeys, TheTerminalPictureGivesEscForQAndTheRestAsTyped) {
    EXPECT_EQ(host::PictureStatus::key_as(0x1071), 0x011B);
    EXPECT_EQ(host::PictureStatus::key_as(0x0051), 0x011B);
    for (uint16_t key : {uint16_t(0x1E61), uint16_t(0x0231), uint16_t(0x4800), uint16_t(0x2166)})
        EXPECT_EQ(host::PictureStatus::key_as(key), key);
}

TEST(PersonKeys, CinerunsHelpListsEveryKeyOfTheTable) {
    const std::string dir = testing_support::temp_dir();
    const std::string command = "cd '" + dir + "' && '" BUILD_DIR "/Cinerun' --help </dev/null >'" + dir + "/out'";
    ASSERT_EQ(testing_support::exit_code(std::system(command.c_str())), 0);
    const std::string help = testing_support::read_text(dir + "/out");
    const size_t keys = help.find("\nKeys:\n");
    ASSERT_NE(keys, std::string::npos) << help;
    EXPECT_EQ(help.substr(keys + 1, pc::person_keys_help().size()), pc::person_keys_help());
    // the column the keys' words start in, as the help has always had it
    EXPECT_NE(help.find("\n  F11, Alt+Enter, f  fullscreen on and off (in the window)\n"), std::string::npos) << help;
}

} // namespace

#include "CliTestSupport.h"
#include "ExitCodes.h"

namespace {

// One `set NAME VALUE` on a firmware 2.1 supply (second scale set: 0.1552 V
// per raw unit for the ignition limits).
struct SetCase {
    const char* name;
    int index;
    int size;
    const char* text;
    int raw;               // the stored raw value; -1: refused, nothing written
    bool clamped;          // said to be out of range
    const char* errorPart; // for refused texts: part of the message
};

const SetCase setCases[] = {
    {"Ignition HIGH limit", 0, 1, "12.5", 81, false, nullptr}, // shown 12.57
    {"Ignition HIGH limit", 0, 1, ".5", 3, false, nullptr},
    {"Ignition HIGH limit", 0, 1, "39.6", 255, false, nullptr}, // rounds to the top, 39.58
    {"Ignition HIGH limit", 0, 1, "40", 255, true, nullptr},
    {"Ignition HIGH limit", 0, 1, "-0.5", 0, true, nullptr},
    {"Ignition HIGH limit", 0, 1, "12,5", -1, false, "the decimal separator is a point"},
    {"Ignition HIGH limit", 0, 1, "12.5.3", -1, false, "a number from 0.00 to 39.58 [V]"},
    {"Ignition HIGH limit", 0, 1, "1e1", -1, false, "a number from"},
    {"Ignition HIGH limit", 0, 1, " 12.5", -1, false, "a number from"},
    {"Ignition HIGH limit", 0, 1, "12.5V", -1, false, "a number from"},
    {"Ignition HIGH limit", 0, 1, "", -1, false, "a number from"},
    {"Delay before PSU startup", 3, 1, "16", 16, false, nullptr},
    {"Delay before PSU startup", 3, 1, "+7", 7, false, nullptr},
    {"Delay before PSU startup", 3, 1, "256", 255, true, nullptr},
    {"Delay before PSU startup", 3, 1, "0x10", -1, false, "a whole number from 0 to 255 [s]"},
    {"Delay before PSU startup", 3, 1, "16.0", -1, false, "a whole number"},
    {"Delay before PSU startup", 3, 1, "1,0", -1, false, "the decimal separator is a point"},
    {"PWRSW \"push-down\" time", 16, 2, "3005", 301, false, nullptr}, // 10 ms units
    {"PWRSW \"push-down\" time", 16, 2, "655350", 65535, false, nullptr},
    {"PWRSW \"push-down\" time", 16, 2, "655360", 65535, true, nullptr},
    {"Maximum temperature", 28, 1, "127", 127, false, nullptr},
    {"Maximum temperature", 28, 1, "-10", 0xF6, false, nullptr},
    {"Maximum temperature", 28, 1, "200", 127, true, nullptr},
    {"Minimum temperature", 29, 1, "-200", 0x80, true, nullptr},
    {"Maximum temperature", 28, 1, "abc", -1, false,
     "a whole number from -128 to 127 [\xC2\xB0"
     "C]"},
    {"Off-delay MODE 3", 44, 2, "01:30:00", 5400, false, nullptr},
    {"Off-delay MODE 3", 44, 2, "17:59:59", 64799, false, nullptr},
    {"Off-delay MODE 3", 44, 2, "NEVER", 65535, false, nullptr},
    {"Off-delay MODE 3", 44, 2, "18:00:00", -1, false, "a time hh:mm:ss"},
    {"Off-delay MODE 3", 44, 2, "01:60:00", -1, false, "a time hh:mm:ss"},
    {"Off-delay MODE 3", 44, 2, "1:30:00", -1, false, "a time hh:mm:ss"},
    {"Off-delay MODE 3", 44, 2, "+1:30:00", -1, false, "a time hh:mm:ss"},
    {"Off-delay MODE 3", 44, 2, " never", -1, false, "a time hh:mm:ss"},
    {"Off-delay MODE 3", 44, 2, "5400", -1, false, "a time hh:mm:ss"},
};

} // namespace

TEST_F(CliTest, SetTakesOnlyCompleteValuesOfTheParametersKind) {
    const int id = addSupply(0x21);
    for (const SetCase& c : setCases) {
        const std::string what = std::string(c.name) + " '" + c.text + "'";
        const size_t writes = parameterWrites();
        const CliRun result = run({"set", c.name, c.text});
        if (c.raw < 0) {
            EXPECT_EQ(result.code, exitFailure) << what;
            EXPECT_NE(result.err.find(c.errorPart), std::string::npos)
                << what << ": " << result.err;
            EXPECT_NE(result.err.find("Nothing was written."), std::string::npos) << what;
            EXPECT_TRUE(result.out.empty()) << what;
            EXPECT_EQ(parameterWrites(), writes) << what;
            continue;
        }
        ASSERT_EQ(result.code, exitOk) << what << ": " << result.err;
        EXPECT_EQ(bus.parameter(id, static_cast<uint8_t>(c.index), static_cast<uint8_t>(c.size)),
                  c.raw)
            << what;
        EXPECT_EQ(result.out.find("out of range; clamped") != std::string::npos, c.clamped)
            << what << ": " << result.out;
    }
}

TEST_F(CliTest, SetWarnsOfALowerLimitAboveItsUpperOne) {
    const int id = addSupply(0x21);
    const CliRun crossed = run({"set", "Ignition LOW limit", "13", "Ignition HIGH limit", "12"});
    ASSERT_EQ(crossed.code, exitOk) << crossed.err;
    EXPECT_EQ(bus.parameter(id, 1, 1), 84); // written all the same: 13.04 V
    EXPECT_EQ(bus.parameter(id, 0, 1), 77);
    EXPECT_NE(crossed.err.find("warning: Ignition LOW limit (13.04 [V]) is now above Ignition "
                               "HIGH limit (11.95 [V])"),
              std::string::npos)
        << crossed.err;

    // Putting it right, or setting something unrelated, says nothing more.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"set", "Ignition HIGH limit", "14"},
          {"set", "Delay before PSU startup", "5"}}) {
        const CliRun quiet = run(arguments);
        EXPECT_EQ(quiet.code, exitOk) << quiet.err;
        EXPECT_EQ(quiet.err, "") << testing::PrintToString(arguments);
    }

    // Only the written parameter's own pair is compared: the temperatures here.
    const CliRun temperature = run({"set", "Minimum temperature", "90"});
    EXPECT_EQ(temperature.code, exitOk);
    EXPECT_NE(temperature.err.find("Minimum temperature (90 [\xC2\xB0"
                                   "C]) is now above Maximum temperature (85"),
              std::string::npos)
        << temperature.err;
    EXPECT_EQ(temperature.err.find("Ignition"), std::string::npos) << temperature.err;
}

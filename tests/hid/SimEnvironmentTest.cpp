// The bus of a demo program, set up from ZEPHRA_SIM_* on first use. This
// binary must not touch the bus before the variables are set.
#include "HIDDevices.h"
#include "HidTestSupport.h"
#include "SimBus.h"

#include <cstdlib>
#include <memory>

namespace {
void setVariable(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}
} // namespace

TEST(SimEnvironment, DemoBusFollowsTheVariables) {
    auto log = std::filesystem::temp_directory_path() / "zephra-sim-env-wirelog.txt";
    std::filesystem::remove(log);
    setVariable("ZEPHRA_SIM_SUPPLIES", "1");
    setVariable("ZEPHRA_SIM_FIRMWARE", "0x13");
    setVariable("ZEPHRA_SIM_PID", "0xD001");
    setVariable("ZEPHRA_SIM_REMOVE_AFTER_MS", "300");
    setVariable("ZEPHRA_SIM_WIRELOG", log.string().c_str());

    HIDDevices devices;
    testing::internal::CaptureStdout();
    std::unique_ptr<HIDDescriptor> first(devices.find("TAVRIK INC", "ZEPHRA PSU", 0x0002));
    std::unique_ptr<HIDDescriptor> second(devices.find("TAVRIK INC", "ZEPHRA PSU", 0xD001));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(first);
    ASSERT_TRUE(second);

    hidplatform::Handle h = hidplatform::openPath(second->path(), hidplatform::accessWrite, false);
    Bytes request = padded({0x81});
    uint32_t written = 0;
    ASSERT_TRUE(hidplatform::writeFile(h, request.data(), 24, &written));
    ASSERT_TRUE(waitFor([] { return SimBus::instance().wireLog().size() >= 2; }));
    EXPECT_EQ(SimBus::instance().wireLog()[1].bytes.at(23), 0x13);

    threadprim::sleepMs(350); // past the removal
    EXPECT_FALSE(hidplatform::writeFile(h, request.data(), 24, &written));
    EXPECT_EQ(hidplatform::lastError(), hidplatform::errorDeviceNotConnected);
    hidplatform::closeHandle(h);

    std::ifstream in(log);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line.substr(0, 8), "> 81 00 ");
    std::getline(in, line);
    EXPECT_EQ(line.substr(0, 5), "< 21 ");
    in.close(); // Windows removes no file that is still open
    SimBus::instance().reset();
    std::filesystem::remove(log);
}

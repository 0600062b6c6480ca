#include "Commands.h"
#include "CommandOptions.h"
#include "ServeConfig.h"
#include "MonitorLoop.h"
#include "StateDirOption.h"

#include <sstream>
#include <string>

const std::vector<OptionSpec>& serveOptionSpecs() {
    static const std::vector<OptionSpec> options = optionSpecs(serveOptionFields());
    return options;
}

// serve's help, with the search interval the monitor loop has.
const char* serveDescription() {
    std::ostringstream interval;
    interval << static_cast<double>(MonitorLoop::Timing{}.searchInterval.count()) / 1000;
    static const std::string text =
        "Polls the supply once a second and serves, read-only: the page (/), its\n"
        "JSON (/api/status, /api/history, events at /api/events) and /metrics. No\n"
        "supply is not an error: the page says so and the supply is searched for\n"
        "every " +
        interval.str() +
        " s. Listens on this computer only unless --listen says otherwise.\n"
        "The chart's history goes to the state folder every 10 s and at the stop,\n"
        "and is read back at the next start.\n"
        "Ctrl-C or SIGTERM stops it (exit 0). With --nut it also answers NUT clients;\n"
        "with --mqtt the readings also go to an MQTT broker, with Home Assistant\n"
        "discovery; readings taken while the broker is out of reach are kept and\n"
        "delivered when it answers again. Listening beyond this computer, it\n"
        "announces the page and the NUT server on the local network (DNS-SD).\n"
        "With --settings the page also changes the supply's settings, behind the\n"
        "password that `zephractl passwd` sets; over plain HTTP, so reach it through\n"
        "an SSH tunnel, a TLS proxy or a VPN from anywhere but this computer.\n";
    return text.c_str();
}

const std::vector<Command>& commandTable() {
    static const std::vector<Command> table = {
        {"list", "", "list the supplies present, with firmware and mode",
         "One line per supply: device path, vendor:product id, manufacturer and\n"
         "product, then firmware version and mode from one status exchange.\n",
         optionSpecs(listOptionFields()), runList},
        {"status", "", "show one status report",
         "Input, ignition and rail voltages (volts, two decimals), temperature, state,\n"
         "mode, firmware and the six flag bytes of one status report.\n",
         optionSpecs(statusOptionFields()), runStatus},
        {"watch", "", "one line per status report until Ctrl-C",
         "Each line starts with the time (ISO 8601, UTC) and is flushed at once.\n"
         "Ctrl-C or SIGTERM ends it after a whole line (exit 0); a pulled cable ends\n"
         "it with 5.\n",
         optionSpecs(watchOptionFields()), runWatch},
        {"get", "[NAME|INDEX ...]", "show parameters as the programmer shows them",
         "Each NAME is a parameter's name (any letter case), its one-word form\n"
         "(off-delay-mode-3), a prefix only one parameter has, or its index.\n"
         "Without one, every parameter is shown.\n",
         optionSpecs(getOptionFields()), runGet},
        {"set",
         "NAME VALUE [NAME VALUE ...]",
         "change parameters, each read back",
         "VALUE is one complete value of the parameter's kind: volts as 13.5 (a\n"
         "decimal point, never a comma), whole numbers as 3000 or -10, times as\n"
         "01:30:00 or Never. A value that is not accepted writes nothing at all;\n"
         "a number out of range is clamped and said so.\n"
         "Each value is read back and shown as old -> new. A lower limit set above\n"
         "its upper one (Ignition LOW above HIGH) is written, with a warning.\n",
         {},
         runSet},
        {"backup", "FILE", "save every parameter to a text file",
         "FILE (written whole or not at all) holds the date, the firmware and mode,\n"
         "then each parameter's index, raw bytes, value, unit and name. An existing\n"
         "FILE is kept unless --force is given.\n",
         optionSpecs(backupOptionFields()), runBackup},
        {"restore", "FILE", "put a backup's values back",
         "The whole file is checked before anything is written; only values that\n"
         "differ are written, each read back. A backup from the other scale set\n"
         "(firmware 1.x against 2.x) is restored by its values, converted.\n",
         optionSpecs(restoreOptionFields()), runRestore},
        {"reset", "", "reset every setting to its factory value",
         "Asks for confirmation on a terminal; elsewhere --yes is required (without\n"
         "it: not reset, exit 1).\n",
         optionSpecs(resetOptionFields()), runReset},
        {"serve", "", "a live web page of the supply and a Prometheus endpoint", serveDescription(),
         serveOptionSpecs(), runServe},
        {"passwd", "", "set the password of serve's settings page",
         "Asks twice for the new password on a terminal (not shown as it is typed), or\n"
         "reads one line from standard input. It is kept as an Argon2id hash in the\n"
#ifdef _WIN32
         "state folder's file 'password' (only your account may open it); a running\n"
         "serve ends every login\n"
#else
         "state folder's file 'password' (mode 600); a running serve ends every login\n"
#endif
         "at once. Nothing on the command line: a password there would be seen by\n"
         "every user and kept in the shell's history.\n",
         optionSpecs(stateDirField()), runPasswd, true},
        {"periods", "", "the drives and parked periods that serve kept",
         "Prints the drives and the parked periods (the ignition off while the computer\n"
         "ran) that zephractl serve kept in its state folder, oldest first: start,\n"
         "length, the input voltage at each end and the lowest, how it ended, and\n"
         "for drives the engine starts seen and the charging check. The voltage at\n"
         "the end of each parked period, night after night, is the battery's trend.\n",
         optionSpecs(periodsOptionFields()), runPeriods},
#ifdef _WIN32
        {"service", "install|uninstall|start|stop|status|passwd",
         "serve as a Windows service, started at boot",
         "install registers serve, with the serve options given, as the service\n"
         "ZephraServe: started at boot before anyone logs on, as the LocalService\n"
         "account with its own SID (NT SERVICE\\ZephraServe, to which alone its state\n"
         "folder %ProgramData%\\Zephra is open), its start lines and errors in\n"
         "the Event Log (source Zephra). It needs an administrator's prompt. uninstall\n"
         "stops and removes it (the state folder stays); start and stop wait until it\n"
         "runs or has stopped; status says which (exit 0 running, 3 stopped, 4 not\n"
         "installed). sc and net start/stop work on it too. passwd, from an\n"
         "administrator's prompt, sets the password of the service's settings page\n"
         "(install --settings) in its state folder, for SYSTEM, the Administrators\n"
         "and the service's account (to read) alone.\n",
         serviceOptionSpecs(), runService},
#endif
    };
    return table;
}

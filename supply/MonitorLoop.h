#pragma once

#include "HIDDeviceTiming.h"
#include "HIDSupplies.h"
#include "HThread.h"
#include "StatusReading.h"
#include "SupplyChoice.h"
#include "SupplyReports.h"
#include "WakeSignal.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class HIDZephra;

// A change of the connection, as a monitor loop tells it.
struct ConnectionChange {
    enum class Kind {
        answered,     // an opened supply sent its first status report
        gone,         // a supply that answered is gone
        silent,       // a supply that answered stopped answering
        noneFound,    // a search found no supply (or not the chosen one)
        severalFound, // a search found several, and nothing says which
        cannotOpen,   // the chosen supply could not be opened
    };
    Kind kind = Kind::noneFound;
    SupplyInfo supply;   // answered, gone, silent, cannotOpen
    StatusReading first; // answered: its first status report
    // cannotOpen: what the system said, naming the path; noneFound and
    // severalFound: what the search had to say, if anything; gone and silent:
    // the port's reason for its last failed read or write, if it gave one.
    std::string error;
};

// A parameter the loop reads after each open: its index and size on the wire.
struct ParameterRead {
    unsigned char index = 0;
    unsigned char size = 0;
};

// The value bytes of a parameter read, as formatParamValue takes them.
struct ParameterValue {
    unsigned char b1 = 0;
    unsigned char b2 = 0; // 0 for a one-byte parameter
};

// One exchange of a parameter with the open supply, asked for from any thread.
struct ParameterExchange {
    enum class Kind {
        read,  // asks for the value
        write, // writes high/low; the supply answers no write, so nothing comes back
    };
    Kind kind = Kind::read;
    unsigned char index = 0;
    unsigned char size = 1; // 1 or 2 value bytes on the wire
    unsigned char high = 0; // write: the value bytes; high is 0 for one byte
    unsigned char low = 0;
    // Nonzero: only with the supply of this open (MonitorState::session);
    // another one is not written to.
    uint64_t session = 0;
};

enum class ExchangeOutcome {
    ok,
    timeout,  // no answer within the exchange timeout
    noSupply, // no supply open (or none of the session asked for) when it was due
    gone,     // the supply went, or the loop closed, while it was under way
};

struct ExchangeResult {
    ExchangeOutcome outcome = ExchangeOutcome::noSupply;
    ParameterValue value; // ok, read: what the supply holds now
    ScaleSet scales = ScaleSet::first;
    uint64_t session = 0; // of the supply it was made with
};

// What a monitor loop knows of the open supply, copied at once.
struct MonitorState {
    bool open = false;
    uint64_t session = 0;  // counts the opens: another number is another supply (or a re-plug)
    SupplyInfo supply;     // the open supply
    StatusReading reading; // its latest status report; not valid before the first
    // Status reports published by this loop so far, over every supply it opened.
    uint64_t readings = 0;
    ScaleSet scales = ScaleSet::first; // the open supply's, for paramRow
    // One for each of Settings::parameters: set once this supply answered it.
    std::vector<std::optional<ParameterValue>> parameters;
};

// Keeps the latest reading of one supply. A worker thread finds and opens the
// supply and closes it once it is gone or silent; while it is open the port's
// reader asks for a status report at each of its ticks, once a request
// interval, in the same wait as the answer. Each report is decoded on
// arrival, on the thread that delivered it. While no supply is open the worker
// searches again every search interval. The getters only copy what was
// decoded and never wait on the device.
class MonitorLoop : public HThread {
public:
    using Clock = std::chrono::steady_clock;

    struct Timing {
        std::chrono::milliseconds requestInterval{1000};
        std::chrono::milliseconds searchInterval{2000};
        // A supply counts as connected this long after its latest report; one
        // silent for longer is closed and searched for again.
        std::chrono::milliseconds reportTimeout{3000};
        // A request not written by then is cancelled, so closing never waits
        // long on a supply that stopped taking requests.
        std::chrono::milliseconds writeTimeout{1000};
        // A parameter exchange without its answer by then has timed out.
        std::chrono::milliseconds exchangeTimeout{1000};
    };

    struct Settings {
        Timing timing;
        SupplyChoice choice;
        // A read that finds the supply gone says so at once. Otherwise the
        // next request's write finds it, at most a request interval later.
        bool readNoticesRemoval = false;
        // Read after each open, and again at each tick until answered.
        std::vector<ParameterRead> parameters;
        // How supplies are found and opened (the supplies seam by default).
        std::function<std::vector<SupplyInfo>(std::string& diagnostics)> find = findSupplies;
        std::function<std::unique_ptr<HIDPort>(const std::string&, std::string&,
                                               const HIDDeviceTiming&)>
            openPort = openSupply;
        // Told each change of the connection, on the worker or the thread
        // that delivered the report; a failed search only when its outcome
        // differs from the one told before, since the last open.
        std::function<void(const ConnectionChange&)> onChange;
        // Called after each status report is published, after each drop and
        // after each search of the worker that opened nothing, on the thread
        // that did it; for a reader that waits for news (or for the absence
        // of a supply, once a search interval).
        std::function<void()> onNews;
    };

    explicit MonitorLoop(const Settings& settings);
    ~MonitorLoop() override;

    // Searches for the supply once, on the calling thread, then starts the
    // worker, which keeps searching if none was found. True when a supply was
    // opened. A second call only reports whether one is open.
    bool open();
    // Stops the worker and closes the supply; no thread is left running.
    void close();

    // A supply is open and its latest status report is recent.
    bool isConnected() const;
    // Not valid and all zeros until the first report of the open supply, and
    // again once it is closed.
    StatusReading reading() const;
    // The open supply, its latest reading and the parameters it answered.
    MonitorState state() const;
    // Of state(), only whether a supply is open and the readings count: what
    // tells a new report without copying the rest.
    std::pair<bool, uint64_t> openAndReadings() const;
    // The status history the open supply sent last on its own, once: none
    // when none came since the previous take.
    std::optional<SupplyHistory> takeHistory();
    // Asks for a status report every `every` besides the ticks, for `lasting`
    // from now (a later call replaces it), while a supply is open: an engine
    // start is over in a second or two. From any thread.
    void askFaster(std::chrono::milliseconds every, std::chrono::milliseconds lasting);

    // Queues one parameter exchange from any thread and returns at once; the
    // worker sends it when the ones before it are done (one at a time, so that
    // each answer is matched to its request by the index). done is called
    // exactly once: on the thread that decoded the answer, on the worker (a
    // timeout, a supply gone), on the closing thread, or before this returns
    // when the loop is not running. A parameter the loop reads after each open
    // takes the value an exchange found.
    using ExchangeDone = std::function<void(const ExchangeResult&)>;
    void exchangeParameter(const ParameterExchange& exchange, ExchangeDone done);
    // Exchanges queued or under way (for tests: none once closed).
    size_t exchangesPending() const;

    void run() override;

protected:
    // Runs on the delivering thread for each status report, after it was
    // decoded and before the getters see it. Tests hold a delivery in flight
    // here; a derived class that overrides it closes the loop in its own
    // destructor.
    virtual void onReadingDecoded() {}

private:
    bool connect();
    void disconnect();
    // Drops the open supply and tells why, if it had answered.
    void drop();
    // Tells a failed search, unless it is the one told last.
    void tellSearch(const ConnectionChange& change);
    void tell(const ConnectionChange& change) const;
    // Asks for the parameters not answered yet.
    void askParameters(HIDZephra& link);
    // Publishes one decoded event of the open supply.
    void publish(const SupplyEvent& event);
    HIDDeviceTiming portPacing() const;
    // Sends the next extra status request when it is due; when the one after
    // it is (time_point::max() while askFaster's time does not last).
    Clock::time_point askIfFaster(Clock::time_point now);
    // Sleeps until something is due, the supply is gone or a stop is asked for.
    void waitForWork(Clock::time_point due);
    // Wakes the worker; called when the supply is gone and to stop it.
    void wake();
    void stopWorker();
    // Runs on the thread that queued a message: decodes it at once.
    void onMessageQueued(HIDZephra& link);
    // Runs on the reader thread at each tick: asks for a status report.
    void onTick(HIDZephra& link);
    // Decodes what the link has queued; false when the supply reported itself gone.
    bool takeMessages(HIDZephra& link);
    Clock::time_point lastReport() const;
    // The open supply's latest report, or its opening if none came yet.
    Clock::time_point lastHeard() const;

    struct QueuedExchange {
        ParameterExchange exchange;
        ExchangeDone done;
    };
    struct ActiveExchange {
        QueuedExchange queued;
        Clock::time_point deadline;
        ScaleSet scales = ScaleSet::first;
        uint64_t session = 0;
        bool awaitingValue = false; // its read is out: an answer with its index is taken
    };
    // On the worker: fails what cannot be done, times out the exchange under
    // way, starts the next one; when it must look again.
    Clock::time_point serviceExchanges(Clock::time_point now);
    void sendExchangeRead(const ParameterExchange& exchange);
    // Runs on the delivering thread: an answer for the exchange under way.
    void matchExchange(const ParameterValueEvent& value);
    // Every exchange queued or under way ends with outcome (after a close or
    // a drop: under way gone, queued noSupply).
    void abandonExchanges(bool closing);
    void rememberParameter(unsigned char index, const ParameterValue& value);

    const Settings settings_;
    bool started_ = false;

    // Worker-owned once the worker runs.
    std::unique_ptr<HIDPort> port_;
    std::unique_ptr<HIDZephra> link_; // destroyed before the port: unbinds first
    // The open supply's reports, in its own scale set; made before its link.
    std::unique_ptr<SupplyReports> reports_;
    Clock::time_point openedAt_; // worker-owned, as the port and link
    bool firstRequestSent_ = false;
    Clock::time_point nextSearch_;
    // Asks between the ticks while askFaster's time lasts; worker-owned.
    Clock::time_point nextFastRequest_;
    // What askFaster asked for; under stateMutex_.
    std::chrono::milliseconds fastEvery_{0};
    Clock::time_point fastUntil_;
    // The failed search told last, since the last open.
    std::optional<std::pair<ConnectionChange::Kind, std::string>> toldSearch_;

    // Exchanges, under exchangeMutex_: taken while the loop runs, one under way.
    mutable std::mutex exchangeMutex_;
    bool takingExchanges_ = false;
    std::deque<QueuedExchange> exchanges_;
    std::optional<ActiveExchange> activeExchange_;
    // While an exchange is queued or under way the ticks ask for no
    // parameters, so no answer of theirs comes between a write and its read.
    std::atomic<bool> exchanging_{false};

    // The worker's wake-up: set when the supply is gone and by a stop.
    WakeSignal wakeUp_;
    // Set by whichever thread decodes the link's disconnect message.
    std::atomic<bool> supplyGone_{false};

    // What the getters see, changed together: held only to copy it.
    mutable std::mutex stateMutex_;
    bool deviceOpen_ = false;
    std::optional<Clock::time_point> lastReport_; // none before the first report
    StatusReading reading_;
    SupplyInfo supply_;
    uint64_t readings_ = 0;
    ScaleSet scales_ = ScaleSet::first;
    uint64_t session_ = 0;
    std::vector<std::optional<ParameterValue>> parameters_;
    std::optional<SupplyHistory> history_;
};

#include "AssistTestSupport.h"

#include "assist/AssistText.h"
#include "assist/OptoAssist.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tb;
using namespace tb::test;

namespace
{
using Kind = AssistEngine::Poll::Kind;
using Transport = AssistEngine::Transport;

constexpr int kBlock = 480; // 10 ms at 48 kHz
constexpr double kBlockMs = 10.0;
constexpr double kTempoFor4s = 480.0; // eight bars at 480 bpm: a 4 s run with an 8 s time-out

// An engine prepared at 48 kHz whose host reports a tempo and a transport state.
struct Listening
{
    AssistEngine engine;
    AssistSettings settings = defaultSettings();

    explicit Listening (double bpm = 0.0, Transport transport = Transport::playing)
    {
        engine.recording().prepare (kRate);
        engine.publishPlayHead (bpm, transport);
    }

    // Plays the signal in 10 ms blocks, one editor tick per block with the clock advanced to
    // the block's end; returns the first outcome that is not nothing.
    AssistEngine::Poll play (const Signal& signal, double startMs = 0.0)
    {
        AssistEngine::Poll outcome;
        feed (engine, signal, kBlock, [&] (int played)
              {
                  if (outcome.kind == Kind::nothing)
                      outcome = engine.poll (startMs + played / kRate * 1000.0, settings); });
        return outcome;
    }
};
} // namespace

// Eight bars of the host's tempo, 4 to 12 s; 10 s without a tempo; the time-out twice the
// length, at most 16 s.
TEST (AssistRun, LengthAndTimeOutFollowTheTempo)
{
    struct Row
    {
        double bpm, lengthSeconds, timeoutSeconds;
    };
    const Row rows[] = {
        {0.0, 10.0, 16.0}, {1.0, 10.0, 16.0}, {1.5, 12.0, 16.0}, {30.0, 12.0, 16.0}, {120.0, 12.0, 16.0}, {160.0, 12.0, 16.0}, {200.0, 9.6, 16.0}, {300.0, 6.4, 12.8}, {480.0, 4.0, 8.0}, {960.0, 4.0, 8.0}, {std::nan (""), 10.0, 16.0}, {-120.0, 10.0, 16.0}};

    for (const auto& row : rows)
    {
        Listening run (row.bpm);
        run.engine.start (5000.0);
        SCOPED_TRACE (row.bpm);
        EXPECT_DOUBLE_EQ (run.engine.lengthSeconds(), row.lengthSeconds);
        EXPECT_DOUBLE_EQ (run.engine.timeoutSeconds(), row.timeoutSeconds);
        EXPECT_EQ (run.engine.startMs(), 5000.0);
        EXPECT_EQ (run.engine.runState(), 1);
        EXPECT_TRUE (run.engine.recording().listening());
    }
}

// No tempo, a steady programme: listening ends at the first tick after 480 000 samples, and the
// analysis of exactly what was recorded by then follows.
TEST (AssistRun, TenSecondRunEndsAtTheFirstTickAfter480000Samples)
{
    Listening run;
    run.engine.start (0.0);
    const auto signal = sine (10.5, -20.0f);

    int recordedAtEnd = -1;
    bool answeredEarly = false;
    feed (run.engine, signal, kBlock, [&] (int played)
          {
              if (recordedAtEnd >= 0)
                  return; // the analysis is running; its answer is collected below
              answeredEarly |= run.engine.poll (played / kRate * 1000.0, run.settings).kind != Kind::nothing;
              if (! run.engine.recording().listening())
                  recordedAtEnd = played; });

    EXPECT_FALSE (answeredEarly);
    EXPECT_EQ (recordedAtEnd, 480000);
    EXPECT_EQ (run.engine.recording().written(), 480000);

    const auto outcome = pollUntilAnswer (run.engine, 10500.0, run.settings);
    ASSERT_EQ (outcome.kind, Kind::result);
    EXPECT_EQ (outcome.result.status, 0);
    EXPECT_NEAR (outcome.result.inputGainDb, -1.01f, 0.02f);
    EXPECT_EQ (run.engine.runState(), 0);

    // The same analysis of the same 480 000 samples, run here.
    const auto recording = record (Signal (signal.begin(), signal.begin() + 480000));
    const auto direct = OptoAssist::analyse (recording.capture(), run.settings);
    EXPECT_EQ (outcome.result.inputGainDb, direct.inputGainDb);
    EXPECT_EQ (outcome.result.peakReduction, direct.peakReduction);
    EXPECT_EQ (outcome.result.outputGainDb, direct.outputGainDb);
}

// A host that stops calling the audio callback: the run times out after 16 s with less than one
// second recorded; the reason depends on what the transport last said.
TEST (AssistRun, TimeOutWithoutAudio)
{
    const std::pair<Transport, int> rows[] = {
        {Transport::stopped, AssistEngine::kTimedOutWaiting},
        {Transport::playing, AssistEngine::kNoSignal},
        {Transport::unknown, AssistEngine::kNoSignal},
    };

    for (const auto& [transport, code] : rows)
    {
        Listening run (0.0, transport);
        run.engine.start (1000.0);
        feed (run.engine, sine (0.9, -20.0f), kBlock); // less than a second, then nothing

        SCOPED_TRACE (static_cast<int> (transport));
        EXPECT_EQ (run.engine.poll (1000.0 + 15999.0, run.settings).kind, Kind::nothing);
        EXPECT_TRUE (run.engine.recording().listening());

        const auto outcome = run.engine.poll (1000.0 + 16000.0, run.settings);
        EXPECT_EQ (outcome.kind, Kind::failure);
        EXPECT_EQ (outcome.failureCode, code);
        EXPECT_EQ (run.engine.runState(), 0);
        EXPECT_FALSE (run.engine.recording().listening());
        EXPECT_EQ (run.engine.poll (1000.0 + 20000.0, run.settings).kind, Kind::nothing);
    }
}

// A host that keeps calling with silence: the run completes after 10 s and fails the silence
// check; -49 dBFS mean square passes it, -51 does not.
TEST (AssistRun, SilenceCheckAtMinus50Dbfs)
{
    struct Row
    {
        Signal signal;
        Kind kind;
    };
    const Row rows[] = {
        {Signal (static_cast<size_t> (4.2 * kRate), 0.0f), Kind::failure},
        {sine (4.2, -51.0f), Kind::failure},
        {sine (4.2, -49.0f), Kind::result},
    };

    for (const auto& row : rows)
    {
        Listening run (kTempoFor4s);
        run.engine.start (0.0);
        auto outcome = run.play (row.signal);
        if (outcome.kind == Kind::nothing)
            outcome = pollUntilAnswer (run.engine, 4200.0, run.settings);

        SCOPED_TRACE (meanSquareDbOf (row.signal));
        EXPECT_EQ (outcome.kind, row.kind);
        if (row.kind == Kind::failure)
        {
            EXPECT_EQ (outcome.failureCode, AssistEngine::kNoSignal);
        }
    }
}

// One sample at 0.999 anywhere fails the run, however quiet the rest; 0.998 is analysed.
TEST (AssistRun, ClippingCheckAt0999)
{
    struct Row
    {
        float sample;
        size_t index;
        Kind kind;
    };
    const Row rows[] = {
        {0.999f, 1000, Kind::failure},
        {-0.999f, 150000, Kind::failure},
        {1.5f, 191999, Kind::failure},
        {0.998f, 1000, Kind::result},
        {-0.998f, 150000, Kind::result},
    };

    for (const auto& row : rows)
    {
        Listening run (kTempoFor4s);
        run.engine.start (0.0);
        auto signal = sine (4.2, -30.0f);
        signal[row.index] = row.sample;
        auto outcome = run.play (signal);
        if (outcome.kind == Kind::nothing)
            outcome = pollUntilAnswer (run.engine, 4200.0, run.settings);

        SCOPED_TRACE (row.sample);
        EXPECT_EQ (outcome.kind, row.kind);
        if (row.kind == Kind::failure)
        {
            EXPECT_EQ (outcome.failureCode, AssistEngine::kClipping);
        }
        EXPECT_EQ (run.engine.runState(), 0);
    }
}

// A run that records 3 s and stalls ends at its time-out and analyses the 3 s.
TEST (AssistRun, StalledRunAnalysesWhatItHas)
{
    Listening run;
    run.engine.start (0.0);
    const auto signal = sine (3.0, -26.0f);
    EXPECT_EQ (run.play (signal).kind, Kind::nothing);

    EXPECT_EQ (run.engine.poll (15990.0, run.settings).kind, Kind::nothing);
    EXPECT_TRUE (run.engine.recording().listening());
    EXPECT_EQ (run.engine.poll (16000.0, run.settings).kind, Kind::nothing); // the analysis starts
    EXPECT_FALSE (run.engine.recording().listening());

    const auto outcome = pollUntilAnswer (run.engine, 16033.0, run.settings);
    ASSERT_EQ (outcome.kind, Kind::result);
    const auto direct = OptoAssist::analyse (record (signal).capture(), run.settings);
    EXPECT_EQ (outcome.result.inputGainDb, direct.inputGainDb);
    EXPECT_EQ (outcome.result.peakReduction, direct.peakReduction);
    EXPECT_NEAR (outcome.result.inputGainDb, 26.0f - 21.0103f, 0.02f);
}

// Cancel while listening: polls do nothing from then on, the recording stops, nothing is
// reported, even long after the time-out.
TEST (AssistRun, CancelWhileListening)
{
    Listening run;
    run.engine.start (0.0);
    run.play (sine (1.0, -20.0f));
    run.engine.cancel();

    EXPECT_EQ (run.engine.runState(), 0);
    EXPECT_FALSE (run.engine.recording().listening());
    feed (run.engine, sine (1.0, -20.0f), kBlock);
    EXPECT_EQ (run.engine.recording().written(), 48000);
    EXPECT_EQ (run.engine.poll (1100.0, run.settings).kind, Kind::nothing);
    EXPECT_EQ (run.engine.poll (60000.0, run.settings).kind, Kind::nothing);
}

// Cancel or restart while the analysis runs: its result is never reported; a new run reports
// its own.
TEST (AssistRun, AbandonedAnalysisIsNeverReported)
{
    for (const bool restart : {false, true})
    {
        SCOPED_TRACE (restart);
        Listening run (kTempoFor4s);
        run.engine.start (0.0);
        // Exactly the run's length: the last tick starts the analysis and no tick follows.
        EXPECT_EQ (run.play (sine (4.0, -20.0f)).kind, Kind::nothing);
        ASSERT_TRUE (run.engine.analysing());

        if (restart)
            run.engine.start (5000.0);
        else
            run.engine.cancel();
        EXPECT_FALSE (run.engine.analysing());

        if (! restart)
        {
            EXPECT_EQ (run.engine.poll (6000.0, run.settings).kind, Kind::nothing);
            run.engine.start (5000.0);
        }

        // A programme 10 dB quieter: its own proposal is 10 dB more input gain.
        auto outcome = run.play (sine (4.1, -30.0f), 5000.0);
        if (outcome.kind == Kind::nothing)
            outcome = pollUntilAnswer (run.engine, 9100.0, run.settings);
        ASSERT_EQ (outcome.kind, Kind::result);
        EXPECT_NEAR (outcome.result.inputGainDb, 8.99f, 0.02f);
        EXPECT_EQ (run.engine.poll (9200.0, run.settings).kind, Kind::nothing);
    }
}

// Pressing ASSIST again within a second restarts the recording from zero and the time-out from
// the second press.
TEST (AssistRun, StartTwiceRestartsRecordingAndTimeOut)
{
    Listening run;
    run.engine.start (0.0);
    feed (run.engine, sine (0.8, -20.0f), kBlock);
    ASSERT_EQ (run.engine.recording().written(), 38400);

    run.engine.start (800.0);
    EXPECT_EQ (run.engine.recording().written(), 0);
    EXPECT_EQ (run.engine.recording().peak(), 0.0f);
    feed (run.engine, sine (0.5, -20.0f), kBlock);
    EXPECT_EQ (run.engine.recording().written(), 24000);

    EXPECT_EQ (run.engine.poll (16000.0, run.settings).kind, Kind::nothing);
    EXPECT_EQ (run.engine.poll (16790.0, run.settings).kind, Kind::nothing);
    const auto outcome = run.engine.poll (16800.0, run.settings);
    EXPECT_EQ (outcome.kind, Kind::failure);
    EXPECT_EQ (outcome.failureCode, AssistEngine::kNoSignal);
}

// Preparation during a run empties the recording; nothing records until the run times out.
TEST (AssistRun, PreparationDuringARunEndsItAtTheTimeOut)
{
    Listening run (0.0, Transport::stopped);
    run.engine.start (0.0);
    feed (run.engine, sine (5.0, -20.0f), kBlock);
    run.engine.recording().prepare (kRate);
    feed (run.engine, sine (5.0, -20.0f), kBlock);

    EXPECT_EQ (run.engine.poll (15990.0, run.settings).kind, Kind::nothing);
    const auto outcome = run.engine.poll (16000.0, run.settings);
    EXPECT_EQ (outcome.kind, Kind::failure);
    EXPECT_EQ (outcome.failureCode, AssistEngine::kTimedOutWaiting);
}

TEST (AssistRun, DiagnosticTexts)
{
    EXPECT_EQ (assistFailureText (1), "no signal (below -50 dBFS)");
    EXPECT_EQ (assistFailureText (2), "input clipping during capture");
    EXPECT_EQ (assistFailureText (3), "timed out waiting for audio");
    EXPECT_EQ (assistFailureText (4), "");

    struct Row
    {
        bool clamped, atMax;
        float reachedGrDb;
        const char* note;
    };
    const Row rows[] = {
        {false, false, 3.44f, ""},
        {false, true, 3.44f, "PR at max, reached 3.4 dB GR"},
        {true, false, 3.44f, "input trim clamped at the knob end; "},
        {true, true, 3.46f, "input trim clamped at the knob end; PR at max, reached 3.5 dB GR"},
        {false, true, 0.0f, "PR at max, reached 0.0 dB GR"},
    };

    for (const auto& row : rows)
    {
        AssistEngine::Result result;
        result.inputClamped = row.clamped;
        result.peakReductionAtMax = row.atMax;
        result.reachedGrDb = row.reachedGrDb;
        EXPECT_EQ (assistLimitNote (result), row.note);
    }
}

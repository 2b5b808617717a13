// The engine of the hierarchical state machines that run the life cycle of
// duplicated objects. A state is a function that takes an event and answers
// the state to try next: its parent when it does not handle the event (and
// always for EMPTY), nothing when it handled it.
#pragma once

#include <cstdint>

namespace net {

class StateMachine;

class StateEvent {
public:
    enum Signal : std::uint16_t {
        Empty = 0,  // asks a state for its parent
        Init = 1,   // asks a state for its initial transition
        Entry = 2,
        Exit = 3,
        FirstUserSignal = 4,
    };

    explicit StateEvent(std::uint16_t signal) : m_uiSignal(signal) {}
    virtual ~StateEvent();
    virtual std::uint16_t GetSignal() const { return m_uiSignal; }

    // Set by a handler that wants the event dispatched again from the new
    // current state (after a transition).
    std::uint8_t m_byRedispatch = 0;

private:
    std::uint16_t m_uiSignal;
};

struct StateHandler;
using StateFunction = StateHandler (*)(StateMachine& machine, StateEvent& event);

// What a state answers: the next state to try, or nothing.
struct StateHandler {
    constexpr StateHandler() = default;
    constexpr StateHandler(StateFunction f) : function(f) {}
    explicit operator bool() const { return function != nullptr; }
    StateFunction function = nullptr;
};

// The steps of one transition site, computed on first use and replayed
// afterwards. Bit 0 of the code marks it computed; from bit 1 upward two
// bits per step hold the signal sent to the state of that step; the state
// after the last step is the target.
struct TransitionPath {
    static constexpr std::uint32_t kMaxSteps = 7;
    StateFunction states[kMaxSteps + 1] = {};
    std::uint16_t code = 0;
};

class StateMachine {
public:
    // The initial pseudo-state sets the first state when asked with EMPTY
    // (through SetInitialState).
    explicit StateMachine(StateFunction initial);
    virtual ~StateMachine();

    // Enters the initial state and follows the initial transitions down.
    void Init();
    void Dispatch(StateEvent& event);
    // From a handler: leaves the current state up to the handler's state,
    // then follows the path to the target and its initial transitions.
    void Transition(TransitionPath& path, StateFunction target);
    // From an INIT handler (or the initial pseudo-state): the new current
    // state, without exits or entries.
    void SetInitialState(StateFunction state) { m_pfnCurrent = state; }
    StateHandler Signal(StateFunction state, std::uint16_t signal);

    StateFunction GetCurrentState() const { return m_pfnCurrent; }
    bool IsIn(StateFunction state);

    // The top of every machine: handles everything by doing nothing.
    static StateHandler Top(StateMachine& machine, StateEvent& event);

private:
    StateFunction Parent(StateFunction state);
    void FollowInitialTransitions();
    void Perform(const TransitionPath& path, std::uint32_t steps, std::uint16_t code);

    StateFunction m_pfnCurrent = &Top;
    StateFunction m_pfnSource;
};

}  // namespace net

/*
 * Runs a hierarchical state machine whose states are plain functions: sending one an event yields
 * the next state to try, and Empty yields its parent. Dispatch climbs from the current state until
 * one answers nothing, noting in m_pfnSource which state is being asked. Transition, called from
 * inside that handler, uses the note to know where its own exits start, then replays or computes
 * the steps to the target. Init has to run before the first Dispatch, because until then the
 * current state is Top, which ignores events.
 */
#include "net/objdup/objects/state_machine.h"

namespace net {

namespace {

struct Step {
    StateFunction state;
    std::uint16_t signal;
};

}  // namespace

StateEvent::~StateEvent() = default;

StateMachine::StateMachine(StateFunction initial) : m_pfnSource(initial) {}

StateMachine::~StateMachine() = default;

StateHandler StateMachine::Top(StateMachine&, StateEvent&)
{
    return {};
}

StateHandler StateMachine::Signal(StateFunction state, std::uint16_t signal)
{
    if (!state)
        return {};
    StateEvent event(signal);
    return state(*this, event);
}

StateFunction StateMachine::Parent(StateFunction state)
{
    return Signal(state, StateEvent::Empty).function;
}

bool StateMachine::IsIn(StateFunction state)
{
    for (StateFunction s = m_pfnCurrent; s; s = Parent(s))
        if (s == state)
            return true;
    return false;
}

void StateMachine::Init()
{
    // The pseudo-state sets m_pfnCurrent while answering this, so it must come before Entry is
    // sent.
    Signal(m_pfnSource, StateEvent::Empty);
    Signal(m_pfnCurrent, StateEvent::Entry);
    FollowInitialTransitions();
}

// An INIT handler that answers nothing must have picked a new state, or the same one would be
// entered again forever.
void StateMachine::FollowInitialTransitions()
{
    // The top state answers nothing to INIT without moving anywhere.
    while (m_pfnCurrent != &Top && !Signal(m_pfnCurrent, StateEvent::Init))
        Signal(m_pfnCurrent, StateEvent::Entry);
}

void StateMachine::Dispatch(StateEvent& event)
{
    do {
        event.m_byRedispatch = 0;
        StateFunction state = m_pfnCurrent;
        while (state) {
            // Recorded before the call, since the handler may call Transition, which reads it.
            m_pfnSource = state;
            state = state(*this, event).function;
        }
    } while (event.m_byRedispatch);
}

// Code 23 is 1 | Exit << 1 | Entry << 3: shifted right once it gives 11, whose low bits are 3
// (Exit), then 2 (Entry). The current state changes after the last step.
void StateMachine::Perform(const TransitionPath& path, std::uint32_t steps, std::uint16_t code)
{
    std::uint32_t bits = code >> 1;
    for (std::uint32_t i = 0; i < steps; ++i, bits >>= 2)
        Signal(path.states[i], static_cast<std::uint16_t>(bits & 3));
    m_pfnCurrent = path.states[steps];
}

void StateMachine::Transition(TransitionPath& path, StateFunction target)
{
    // Leave the states below the handler's own.
    for (StateFunction s = m_pfnCurrent; s && s != m_pfnSource;) {
        StateHandler answer = Signal(s, StateEvent::Exit);
        // A state that handles Exit answers nothing, so its parent must be asked for separately.
        s = answer ? answer.function : Parent(s);
    }

    // A replay ignores the target argument, so a path must serve a single source and target.
    if (path.code != 0) {
        std::uint32_t steps = 0;
        // Counting until zero works because no step stores signal 0.
        for (std::uint32_t bits = path.code >> 1; bits; bits >>= 2)
            ++steps;
        Perform(path, steps, path.code);
    } else {
        // Exits up to the least common ancestor, entries down to the target.
        Step steps[2 * (TransitionPath::kMaxSteps + 1)];
        std::uint32_t count = 0;
        bool fits = true;
        auto add = [&](StateFunction state, std::uint16_t signal) {
            if (count < sizeof steps / sizeof steps[0])
                steps[count++] = {state, signal};
            else
                fits = false;
        };
        StateFunction source = m_pfnSource;
        // A self-transition leaves and re-enters the state; the ancestor search would find no
        // steps at all.
        if (source == target) {
            add(source, StateEvent::Exit);
            add(target, StateEvent::Entry);
        } else {
            // The target is chain[0] and its ancestors follow. With target T and source S both
            // under P, S is exited, P matches at index 1, and T alone is entered.
            StateFunction chain[16];
            std::uint32_t depth = 0;
            for (StateFunction t = target; t && depth < 16; t = Parent(t))
                chain[depth++] = t;
            std::uint32_t common = depth;
            for (StateFunction s = source; s; s = Parent(s)) {
                for (std::uint32_t i = 0; i < depth; ++i)
                    if (chain[i] == s)
                        common = i;
                if (common != depth)
                    break;
                add(s, StateEvent::Exit);
            }
            for (std::uint32_t i = common; i-- > 0;)
                add(chain[i], StateEvent::Entry);
        }
        TransitionPath computed;
        std::uint16_t code = 1;
        // Seven steps of two bits plus the marker bit take 15 of the code's 16 bits.
        fits = fits && count <= TransitionPath::kMaxSteps;
        for (std::uint32_t i = 0; fits && i < count; ++i) {
            computed.states[i] = steps[i].state;
            code = static_cast<std::uint16_t>(code | (steps[i].signal << (1 + 2 * i)));
        }
        if (fits) {
            computed.states[count] = target;
            computed.code = code;
            path = computed;
            Perform(path, count, code);
        } else {
            // Too long to keep: performed every time.
            for (std::uint32_t i = 0; i < count; ++i)
                Signal(steps[i].state, steps[i].signal);
            m_pfnCurrent = target;
        }
    }

    FollowInitialTransitions();
}

}  // namespace net

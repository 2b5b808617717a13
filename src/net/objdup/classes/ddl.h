// The generated shape of a class of duplicated objects, written once as
// templates. A class X lists its datasets and remote methods once:
//
//   static constexpr const char* kClassName = "TestObject";
//   static constexpr auto DataSets() {
//       return std::make_tuple(ddl::DataSet<&X::m_dsCounters>{1, "m_dsCounters"}, ...); }
//   static constexpr auto Methods() {
//       return std::make_tuple(ddl::Action<&X::OnPing>{"Ping"}, ddl::Call<&X::OnAdd>{"Add"}); }
//
// and a dataset type D lists its fields:
//
//   static constexpr const char* kTypeName = "Counters";
//   static constexpr auto Fields() { return std::make_tuple(ddl::MakeField("m_uiSeq", &D::m_uiSeq), ...); }
//
// DDLClass<X, BaseDescriptor> is then X's class descriptor: it creates X,
// declares its datasets, writes, reads and sends them (base datasets first),
// names them, and dispatches X's methods before its base's. An action is a
// method `void (Args...)` run from an ACTION; a call is a method
// `void (CallMethodOperation&, Args...)` whose pointer arguments are its
// results. The call stub Invoke<&X::OnAdd>(context, target, args...) and the
// action stub SendAction<&X::OnPing>(object, toDuplicationSet, args...) take
// the same argument list as the method.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "net/objdup/calls/call_method_operation.h"
#include "net/objdup/calls/do_call_context.h"
#include "net/objdup/classes/do_class.h"
#include "net/objdup/classes/method_ids.h"
#include "net/objdup/core/do_handle.h"
#include "net/objdup/objects/duplicated_object.h"
#include "net/runtime/message.h"
#include "net/runtime/net_string.h"

namespace net::ddl {

// Field values on the wire: little-endian; a float as its bits; a string as
// a u16 length counting its zero, the characters and the zero (length 0 for
// a null string).
bool WriteValue(Message& m, std::uint8_t v);
bool WriteValue(Message& m, std::uint16_t v);
bool WriteValue(Message& m, std::uint32_t v);
bool WriteValue(Message& m, std::uint64_t v);
bool WriteValue(Message& m, std::int32_t v);
bool WriteValue(Message& m, float v);
bool WriteValue(Message& m, double v);
bool WriteValue(Message& m, bool v);
bool WriteValue(Message& m, const String& v);
bool ReadValue(Message& m, std::uint8_t& v);
bool ReadValue(Message& m, std::uint16_t& v);
bool ReadValue(Message& m, std::uint32_t& v);
bool ReadValue(Message& m, std::uint64_t& v);
bool ReadValue(Message& m, std::int32_t& v);
bool ReadValue(Message& m, float& v);
bool ReadValue(Message& m, double& v);
bool ReadValue(Message& m, bool& v);
// A length the message does not hold, or a string without its zero, fails
// before anything is copied.
bool ReadValue(Message& m, String& v);
void TraceValue(String& out, std::uint8_t v);
void TraceValue(String& out, std::uint16_t v);
void TraceValue(String& out, std::uint32_t v);
void TraceValue(String& out, std::uint64_t v);
void TraceValue(String& out, std::int32_t v);
void TraceValue(String& out, float v);
void TraceValue(String& out, double v);
void TraceValue(String& out, bool v);
void TraceValue(String& out, const String& v);

template <class D, class M>
struct Field {
    const char* name;
    M D::*member;
};

template <class D, class M>
constexpr Field<D, M> MakeField(const char* name, M D::*member)
{
    return {name, member};
}

// The name and fields of a dataset type; specialised for types that cannot
// list them themselves.
template <class D>
struct DataSetTraits {
    static constexpr const char* TypeName() { return D::kTypeName; }
    static constexpr auto Fields() { return D::Fields(); }
};

template <class D>
bool WriteFields(const D& dataSet, Message& m)
{
    return std::apply([&](auto... f) { return (WriteValue(m, dataSet.*(f.member)) && ...); },
                      DataSetTraits<D>::Fields());
}

// All or nothing: a dataset that cannot be read whole stays as it was.
template <class D>
bool ReadFields(D& dataSet, Message& m)
{
    D copy = dataSet;
    bool ok = std::apply([&](auto... f) { return (ReadValue(m, copy.*(f.member)) && ...); },
                         DataSetTraits<D>::Fields());
    if (ok)
        dataSet = copy;
    return ok;
}

template <class D>
bool TraceField(const D& dataSet, const char* name, String& out)
{
    bool found = false;
    std::apply(
        [&](auto... f) {
            ((!found && name && std::strcmp(f.name, name) == 0 ? (TraceValue(out, dataSet.*(f.member)), found = true)
                                                                : false),
             ...);
        },
        DataSetTraits<D>::Fields());
    return found;
}

template <class D>
void TraceFields(const D& dataSet, String& out)
{
    out = "";
    std::apply(
        [&](auto... f) {
            (([&] {
                 String value;
                 TraceValue(value, dataSet.*(f.member));
                 if (out.GetLength())
                     out += " ";
                 out += f.name;
                 out += "=";
                 out += value;
             }()),
             ...);
        },
        DataSetTraits<D>::Fields());
}

template <class D>
class DataSetHandlerOf : public DataSetHandler {
public:
    bool Write(DuplicatedObject*, const void* dataSet, Message& m, std::uint32_t) override
    {
        return WriteFields(*static_cast<const D*>(dataSet), m);
    }
    bool Read(DuplicatedObject*, void* dataSet, Message& m, std::uint32_t) override
    {
        return ReadFields(*static_cast<D*>(dataSet), m);
    }
    bool TraceMember(const void* dataSet, const char* name, String& out) const override
    {
        return TraceField(*static_cast<const D*>(dataSet), name, out);
    }
};

template <class T>
struct MemberTraits;
template <class X, class D>
struct MemberTraits<D X::*> {
    using Object = X;
    using Type = D;
};
template <class X, class... P>
struct MemberTraits<void (X::*)(P...)> {
    using Object = X;
};

template <auto M>
struct DataSet {
    std::uint8_t index;
    const char* memberName;
};

template <auto M>
struct Action {
    const char* name;
};

template <auto M>
struct Call {
    const char* name;
};

template <class T>
struct IsActionEntry : std::false_type {};
template <auto M>
struct IsActionEntry<Action<M>> : std::true_type {};
template <class T>
struct IsCallEntry : std::false_type {};
template <auto M>
struct IsCallEntry<Call<M>> : std::true_type {};

template <class T>
using Stored = std::remove_cv_t<std::remove_pointer_t<T>>;
template <class P>
constexpr bool kIsResult = std::is_pointer_v<P>;

template <class P, class V>
decltype(auto) ArgumentFor(V& value)
{
    if constexpr (kIsResult<P>)
        return &value;
    else
        return static_cast<V&>(value);
}

// An action: extracts its arguments in order and runs it.
template <class X, class... P, std::size_t... I>
bool RunActionWith(void (X::*method)(P...), DuplicatedObject* object, Message& m, std::index_sequence<I...>)
{
    std::tuple<Stored<P>...> values{};
    bool ok = true;
    ((ok = ok && ReadValue(m, std::get<I>(values))), ...);
    if (!ok)
        return false;
    (static_cast<X*>(object)->*method)(std::get<I>(values)...);
    return true;
}

template <class X, class... P>
bool RunAction(void (X::*method)(P...), DuplicatedObject* object, Message& m)
{
    return RunActionWith(method, object, m, std::index_sequence_for<P...>{});
}

template <class... P, std::size_t... I>
bool ReadArguments(Message& m, std::tuple<Stored<P>...>& values, std::index_sequence<I...>)
{
    bool ok = true;
    ((ok = ok && (kIsResult<P> || ReadValue(m, std::get<I>(values)))), ...);
    return ok;
}

template <class... P, std::size_t... I>
bool WriteResults(Message& m, std::tuple<Stored<P>...>& values, std::index_sequence<I...>)
{
    bool ok = true;
    ((ok = ok && (!kIsResult<P> || WriteValue(m, std::get<I>(values)))), ...);
    return ok;
}

// A call: extracts the arguments, runs the method and, when it answered with
// success, writes the outcome and the results. Arguments that cannot be
// read answer 0x8001000A.
template <class X, class... P>
void RunCall(void (X::*method)(CallMethodOperation&, P...), CallMethodOperation& op)
{
    std::tuple<Stored<P>...> values{};
    Message* request = op.GetMessage();
    if (!request || !ReadArguments<P...>(*request, values, std::index_sequence_for<P...>{})) {
        op.SetOutcome(Result(ResultCode::kInvalidParameters));
        return;
    }
    X* object = static_cast<X*>(op.GetTarget());
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (object->*method)(op, ArgumentFor<P>(std::get<I>(values))...);
    }(std::index_sequence_for<P...>{});
    // A method that failed has set its outcome; one that said nothing
    // succeeded.
    std::uint32_t code = op.GetOutcome().GetReturnCode();
    if (op.IsPostponed() || (code != ResultCode::kUnknownOutcome && ResultCode::IsFailure(code)))
        return;
    if (Message* response = op.WriteOutcome())
        WriteResults<P...>(*response, values, std::index_sequence_for<P...>{});
}

template <class V>
bool ReadResult(Message& m, void* address)
{
    V value{};
    if (!ReadValue(m, value))
        return false;
    if (address)
        *static_cast<V*>(address) = value;
    return true;
}

// The results of a response, into the call's registered addresses in order.
template <class X, class... P>
bool ReadResults(void (X::*)(CallMethodOperation&, P...), RMCContext& call, Message& m)
{
    std::uint32_t index = 0;
    bool ok = true;
    ((ok = ok && (!kIsResult<P> || ReadResult<Stored<P>>(m, call.GetReturnValue(index++)))), ...);
    return ok;
}

template <class X, class... P, class... A>
bool AppendArguments(void (X::*)(P...), Message& m, A&&... arguments)
{
    static_assert(sizeof...(P) == sizeof...(A), "the stub takes the method's arguments");
    return (WriteValue(m, static_cast<Stored<P>>(arguments)) && ...);
}

template <class X, class... P, class... A>
bool AppendCallArguments(void (X::*)(CallMethodOperation&, P...), RMCContext& call, Message& m,
                         A&&... arguments)
{
    static_assert(sizeof...(P) == sizeof...(A), "the stub takes the method's arguments");
    bool ok = true;
    (
        [&](auto&& argument) {
            if constexpr (kIsResult<P>)
                call.AddReturnValue(argument);
            else
                ok = ok && WriteValue(m, static_cast<Stored<P>>(argument));
        }(arguments),
        ...);
    return ok;
}

// The declared name of a method of the class that lists it.
template <auto M>
const char* MethodName()
{
    using X = typename MemberTraits<decltype(M)>::Object;
    const char* name = nullptr;
    std::apply(
        [&](const auto&... e) {
            ((name = (std::is_same_v<std::decay_t<decltype(e)>, Action<M>> ||
                      std::is_same_v<std::decay_t<decltype(e)>, Call<M>>)
                         ? e.name
                         : name),
             ...);
        },
        X::Methods());
    return name;
}

// Calls the method on the target: prepares the context (to the target's
// master unless the context names other recipients), appends the arguments,
// registers the results and runs the call (DOCallContext::Call).
template <auto M, class... A>
bool Invoke(RMCContext& call, DOHandle target, A&&... arguments)
{
    std::uint16_t id = MethodIDGenerator::GetID(MethodName<M>());
    using F = DOCallContext;
    constexpr std::uint32_t recipients = F::FlagToDuplicationSet | F::FlagToMasterStation |
                                         F::FlagToTargetStation | F::FlagToAllStations | F::FlagToLocalStation;
    bool anyRecipient = false;
    for (std::uint32_t bit = 1; bit; bit <<= 1)
        if ((recipients & bit) && call.FlagIsSet(bit))
            anyRecipient = true;
    if (!anyRecipient)
        call.SetFlag(F::FlagToMasterStation);
    if (!call.Prepare(target, id))
        return false;
    if (!AppendCallArguments(M, call, *call.GetMessage(), std::forward<A>(arguments)...))
        call.MarkParameterFailure();
    return call.Call();
}

// Sends the action to the object's duplication set (from its master) or to
// its master (from a duplica).
template <auto M, class... A>
bool SendAction(DuplicatedObject& object, bool toDuplicationSet, A&&... arguments)
{
    std::uint16_t id = MethodIDGenerator::GetID(MethodName<M>());
    Message* message = object.BuildAction(id);
    if (!message)
        return false;
    AppendArguments(M, *message, std::forward<A>(arguments)...);
    return object.SendAction(toDuplicationSet, message);
}

template <class X>
struct ClassIDOf {
    static inline std::uint32_t value = 0;
};

// The class facts the root of every generated class answers.
class RootDescriptor : public DOClass {
public:
    explicit RootDescriptor(std::uint32_t classID) : DOClass(classID) {}
    bool IsAKindOf(std::uint32_t classID) const override { return classID == 1; }
    const char* GetClassNameString() const override { return "RootDO"; }
};

template <class X, class BaseDescriptor>
class DDLClass : public BaseDescriptor {
    using MethodList = decltype(X::Methods());
    using DataSetList = decltype(X::DataSets());
    static constexpr std::size_t kMethodCount = std::tuple_size_v<MethodList>;

public:
    explicit DDLClass(std::uint32_t classID) : BaseDescriptor(classID)
    {
        std::size_t i = 0;
        std::apply([&](const auto&... e) { ((m_auiMethodIDs[i++] = MethodIDGenerator::RegisterMethod(e.name)), ...); },
                   X::Methods());
    }

    // Stores the class id, builds the descriptor (which enters the class
    // table) and declares its datasets.
    static bool RegisterClass(std::uint32_t classID)
    {
        ClassIDOf<X>::value = classID;
        DDLClass* descriptor = new (std::nothrow) DDLClass(classID);
        return descriptor && descriptor->Setup();
    }

    DuplicatedObject* CreateObject() override { return new (std::nothrow) X; }

    bool DeclareDatasets(std::uint32_t flag) override
    {
        bool ok = BaseDescriptor::DeclareDatasets(flag);
        if (flag != 0)
            return ok;
        std::apply(
            [&](const auto&... d) {
                ((this->SetDataSetHandler(this->FindOrCreateDataSetEntry(d.index),
                                          new DataSetHandlerOf<DataSetType<decltype(d)>>)),
                 ...);
            },
            X::DataSets());
        return ok;
    }

    bool WriteDataSets(DuplicatedObject* object, Message& m, DOHandle station = 0) override
    {
        bool ok = BaseDescriptor::WriteDataSets(object, m, station);
        std::apply(
            [&](const auto&... d) {
                ((ok = ok && Entry(d.index)->WriteWithPresence(object, Member(object, d), m, station)), ...);
            },
            X::DataSets());
        return ok;
    }

    bool ReadDataSets(DuplicatedObject* object, Message& m) override
    {
        bool ok = BaseDescriptor::ReadDataSets(object, m);
        std::apply(
            [&](const auto&... d) {
                ((ok = ok && Entry(d.index)->ReadWithPresence(object, Member(object, d), m)), ...);
            },
            X::DataSets());
        return ok;
    }

    bool ReadDataSet(DuplicatedObject* object, std::uint8_t index, Message& m) override
    {
        bool found = false;
        bool ok = false;
        std::apply(
            [&](const auto&... d) {
                ((!found && d.index == index ? (found = true, ok = Entry(index)->Read(object, Member(object, d), m))
                                             : false),
                 ...);
            },
            X::DataSets());
        return found ? ok : BaseDescriptor::ReadDataSet(object, index, m);
    }

    bool SendUpdate(DuplicatedObject* object, const void* dataSet, TimeValue time) override
    {
        if (!dataSet) {
            bool ok = BaseDescriptor::SendUpdate(object, nullptr, time);
            std::apply(
                [&](const auto&... d) {
                    ((ok = Entry(d.index)->SendUpdate(object, Member(object, d), time) && ok), ...);
                },
                X::DataSets());
            return ok;
        }
        bool found = false;
        bool ok = false;
        std::apply(
            [&](const auto&... d) {
                ((!found && Member(object, d) == dataSet
                      ? (found = true, ok = Entry(d.index)->SendUpdate(object, dataSet, time))
                      : false),
                 ...);
            },
            X::DataSets());
        return found ? ok : BaseDescriptor::SendUpdate(object, dataSet, time);
    }

    bool Refresh(DuplicatedObject* object, const void* dataSet, TimeValue time) override
    {
        if (!dataSet)
            return BaseDescriptor::Refresh(object, nullptr, time);
        bool found = false;
        std::apply([&](const auto&... d) { ((found = found || Member(object, d) == dataSet), ...); }, X::DataSets());
        return found || BaseDescriptor::Refresh(object, dataSet, time);
    }

    bool IsAKindOf(std::uint32_t classID) const override
    {
        return classID == ClassIDOf<X>::value || BaseDescriptor::IsAKindOf(classID);
    }

    const char* GetClassNameString() const override { return X::kClassName; }

    const char* GetDataSetName(std::uint8_t index) const override
    {
        const char* name = nullptr;
        std::apply(
            [&](const auto&... d) {
                ((name = (!name && d.index == index) ? DataSetTraits<DataSetType<decltype(d)>>::TypeName() : name),
                 ...);
            },
            X::DataSets());
        return name ? name : BaseDescriptor::GetDataSetName(index);
    }

    bool FindDataSetMember(DuplicatedObject* object, const char* name, String& out) override
    {
        bool found = false;
        std::apply(
            [&](const auto&... d) {
                (([&] {
                     if (found || !name)
                         return;
                     const auto* member = static_cast<const DataSetType<decltype(d)>*>(Member(object, d));
                     if (std::strcmp(d.memberName, name) == 0) {
                         TraceFields(*member, out);
                         found = true;
                     } else {
                         found = TraceField(*member, name, out);
                     }
                 }()),
                 ...);
            },
            X::DataSets());
        return found || BaseDescriptor::FindDataSetMember(object, name, out);
    }

    bool DispatchMethod(DuplicatedObject* object, std::uint16_t methodID, Message& m) override
    {
        bool ok = false;
        if (ForMethod<IsActionEntry>(methodID, [&](auto method) { ok = RunAction(method, object, m); }))
            return ok;
        return BaseDescriptor::DispatchMethod(object, methodID, m);
    }

    bool DispatchCall(CallMethodOperation& op) override
    {
        if (ForMethod<IsCallEntry>(op.GetMethodID(), [&](auto method) { RunCall(method, op); }))
            return true;
        return BaseDescriptor::DispatchCall(op);
    }

    bool DispatchResponse(RMCContext& call, Message& m) override
    {
        bool ok = false;
        if (ForMethod<IsCallEntry>(call.GetMethodID(), [&](auto method) { ok = ReadResults(method, call, m); }))
            return ok;
        return BaseDescriptor::DispatchResponse(call, m);
    }

    std::uint16_t GetMethodID(std::size_t position) const
    {
        return position < kMethodCount ? m_auiMethodIDs[position] : 0;
    }

private:
    template <class E>
    struct EntryMethod;
    template <auto M>
    struct EntryMethod<Action<M>> {
        static constexpr auto value = M;
    };
    template <auto M>
    struct EntryMethod<Call<M>> {
        static constexpr auto value = M;
    };

    template <class E>
    struct DataSetOf;
    template <auto M>
    struct DataSetOf<DataSet<M>> {
        using Type = typename MemberTraits<decltype(M)>::Type;
        static constexpr auto member = M;
    };
    template <class E>
    using DataSetType = typename DataSetOf<std::decay_t<E>>::Type;

    template <class E>
    static void* Member(DuplicatedObject* object, const E&)
    {
        constexpr auto member = DataSetOf<std::decay_t<E>>::member;
        using Owner = typename MemberTraits<std::remove_cv_t<decltype(member)>>::Object;
        return &(static_cast<Owner*>(object)->*member);
    }

    DataSetEntry* Entry(std::uint8_t index) { return this->FindOrCreateDataSetEntry(index); }

    // Hands the method of X with the id (of the kind Is selects) to f; false
    // when X has none. Walks the method list by type and index only: no
    // tuple of member pointers is built or applied.
    template <template <class> class Is, class F>
    bool ForMethod(std::uint16_t id, F&& f) const
    {
        bool handled = false;
        if (id != 0)
            ForMethodAt<Is>(id, f, handled, std::make_index_sequence<kMethodCount>{});
        return handled;
    }

    template <template <class> class Is, class F, std::size_t... I>
    void ForMethodAt([[maybe_unused]] std::uint16_t id, [[maybe_unused]] F& f, [[maybe_unused]] bool& handled,
                     std::index_sequence<I...>) const
    {
        (TryMethod<Is, I>(id, f, handled), ...);
    }

    template <template <class> class Is, std::size_t I, class F>
    void TryMethod([[maybe_unused]] std::uint16_t id, [[maybe_unused]] F& f, [[maybe_unused]] bool& handled) const
    {
        using E = std::tuple_element_t<I, MethodList>;
        if constexpr (Is<E>::value) {
            if (!handled && m_auiMethodIDs[I] == id) {
                handled = true;
                f(EntryMethod<E>::value);
            }
        }
    }

    std::array<std::uint16_t, kMethodCount> m_auiMethodIDs{};
};

// The object base of a generated class: its constructor puts X's class id
// into the handle.
template <class X, class Base>
class DDLObject : public Base {
public:
    DDLObject()
    {
        DOHandle handle = this->GetHandle();
        SetHandleClassID(handle, ClassIDOf<X>::value);
        this->SetHandle(handle);
    }
};

}  // namespace net::ddl

// The competition gatherings: a competition adds a second description and a
// list of member gatherings (each written with its type); rankings and
// tournaments are competitions under type names of their own.
#pragma once

#include "net/services/gatherings/gathering.h"

namespace net {

class Competition : public Gathering {
public:
    TypedRecord* CreateInstance() const override { return new Competition; }
    String GetTypeName() const override { return String("Competition"); }
    bool IsAKindOf(const char* name) const override;
    bool Add(Message& message) const override;
    // The members are made through the gathering prototype registry; records
    // nested more than a few deep are refused.
    bool Extract(Message& message) override;

    String m_strSecondDescription;
    TypedRecordList m_lMembers;
};

class Ranking : public Competition {
public:
    TypedRecord* CreateInstance() const override { return new Ranking; }
    String GetTypeName() const override { return String("Ranking"); }
    bool IsAKindOf(const char* name) const override;
};

class Tournament : public Competition {
public:
    TypedRecord* CreateInstance() const override { return new Tournament; }
    String GetTypeName() const override { return String("Tournament"); }
    bool IsAKindOf(const char* name) const override;
};

}  // namespace net

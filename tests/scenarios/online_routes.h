#pragma once

// Key-script routes into the online pages, shared by the scenarios that
// need a back end.

#include <cctype>
#include <string>

namespace scenario {

// Keys that type a text into the focused field (letters come out in lower
// case), opened and closed with Return.
inline std::string typed(const std::string& text)
{
    std::string keys = "+10 Return\n";
    for (char c : text)
        keys += std::string("+4 ") + static_cast<char>(std::toupper(static_cast<unsigned char>(c))) + "\n";
    return keys + "+6 Return\n";
}

// The same into a field that may hold a text already: what it held is
// erased first.
inline std::string retyped(const std::string& text)
{
    std::string keys = "+10 Return\n";
    for (int i = 0; i < 12; ++i)
        keys += "+3 Backspace\n";
    for (char c : text)
        keys += std::string("+4 ") + static_cast<char>(std::toupper(static_cast<unsigned char>(c))) + "\n";
    return keys + "+6 Return\n";
}

// The login page, entered from the race page, to the online main menu
// logged in as an existing account.
inline std::string anotherLogin(const std::string& user, const std::string& password)
{
    return retyped(user) + "+6 Down\n" + retyped(password) + R"(+6 Down
+6 Down
+6 Return          # login
wait pageReady set=main id=ABDE5C within 3000
)";
}

// The race page (focus on its first button) to the login page.
inline const char* const racePageToLogin = R"(+10 Down
+10 Down
+10 Down
+10 Return          # online: the login page
wait pageReady set=main id=ABDE5A
)";

// Title page to the new-account page, ready for its fields.
inline std::string toNewAccountPage()
{
    return R"(
wait pageReady set=main id=ABDE09
+10 Return
wait pageReady set=main id=ABDE00
+10 Return
wait pageReady set=main id=ABDE23
)" + std::string(racePageToLogin) + R"(+10 Down
+6 Down
+6 Down
+6 Down
+6 Return          # new account
wait pageReady set=main id=ABDE5B
)";
}

// Title page to the online main menu: a new account made and logged in.
inline std::string toOnlineMain(const std::string& user)
{
    std::string script = toNewAccountPage();
    script += typed(user) + "+6 Down\n" + typed("pw12") + "+6 Down\n" + typed("pw12") + "+6 Down\n" + typed(user + ".e") +
              "+6 Down\n+6 Return\n";
    script += R"(wait msgbox kind=1 within 3000
+10 Return          # "Account created successfully."
wait pageReady set=main id=ABDE5A
+10 Up
+6 Return          # login
wait pageReady set=main id=ABDE5C within 3000
)";
    return script;
}

}  // namespace scenario

#pragma once
// Whether some application has secure keyboard entry on (a password field has the keyboard,
// or the screen is locked). While it is, nothing is recorded or typed.

namespace nupo {

class SecureInput {
public:
    virtual ~SecureInput() = default;
    virtual bool isSecureEventInputEnabled() = 0;
};

}  // namespace nupo

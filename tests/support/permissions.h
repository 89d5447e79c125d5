// File permissions that bind the test whoever runs it. Root passes every permission check through
// the capabilities that override them; a test of what a user who may not write sees lays those
// aside for as long as the object lives (from the effective set only, so they come back).
#pragma once

class PermissionsBind {
  public:
    PermissionsBind();
    ~PermissionsBind();
    PermissionsBind(const PermissionsBind&) = delete;
    PermissionsBind& operator=(const PermissionsBind&) = delete;

    // Whether permissions now bind this thread: false when the overriding capabilities could not
    // be laid aside.
    bool Holds() const { return holds_; }

  private:
    bool holds_ = true;
    bool dropped_ = false;
    unsigned saved_[2] = {};  // the effective sets before
};

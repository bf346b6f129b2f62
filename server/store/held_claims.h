#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vlm::server {

// The claims of uploads in progress that this server holds, kept in memory beside their rows in
// the database. A claim let go while the database could not be told (it was down, or restarting)
// leaves a row that would hold a name or space for as long as this server lives: comparing the
// rows with what is held here finds such rows, to be removed. Safe to use from many threads.
class HeldClaims {
public:
    struct Name {
        int64_t folderId;
        std::string name;
        auto operator<=>(const Name&) const = default;
    };
    // Rows of this server's claims in the database.
    struct Rows {
        std::vector<Name> names;
        std::vector<int64_t> reservations;  // by id
        bool Empty() const { return names.empty() && reservations.empty(); }
    };

    // An upload is about to take the name, which it holds from then on until LetGo (also when
    // the take fails). True when no other upload of this server holds or takes it: a row of this
    // server for the name is then a leftover, which the take may make its own.
    bool StartTaking(const Name& name);
    void LetGo(const Name& name);
    // A reservation whose row is committed, until it is settled or released.
    void Reserved(int64_t id);
    void Unreserved(int64_t id);

    // `rows`: this server's rows, read just before. Of them, those of names no upload of this
    // server holds, and of reservations it holds no more, are given to `remove` (which removes
    // them) while no claim is taken; returned too. A reservation's row is committed just before
    // it is noted here, so one counts only once it was found unheld twice running.
    Rows RemoveLeftovers(const Rows& rows, const std::function<void(const Rows&)>& remove);

private:
    std::mutex mutex_;
    std::map<Name, int> names_;  // how many uploads hold or take each
    std::set<int64_t> reservations_;
    std::set<int64_t> unheldBefore_;  // reservations found unheld the last time
};

}  // namespace vlm::server

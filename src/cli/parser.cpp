// Matching the process arguments against the command tree.
#include "cli/parser.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "cli/help.hpp"
#include "util/utf8.hpp"

namespace telmoro::cli {
namespace {

// Jaro similarity over code points.
double jaro(std::string_view a_text, std::string_view b_text) {
    // Strings are compared as code points, so a multi-byte character counts as one position.
    std::vector<char32_t> a;
    std::vector<char32_t> b;
    for (std::size_t i = 0; i < a_text.size();) a.push_back(util::decode_at(a_text, i));
    for (std::size_t i = 0; i < b_text.size();) b.push_back(util::decode_at(b_text, i));
    if (a.empty() && b.empty()) return 1.0;
    if (a.empty() || b.empty()) return 0.0;
    // The match window is half the longer length minus one, floored at zero: "jsn" against "json"
    // gives 4 / 2 - 1 = 1, so a character matches only within one position of its own.
    std::size_t range = std::max(a.size(), b.size()) / 2;
    range = range > 0 ? range - 1 : 0;
    std::vector<bool> a_flags(a.size());
    std::vector<bool> b_flags(b.size());
    std::size_t matches = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::size_t lo = i > range ? i - range : 0;
        const std::size_t hi = std::min(b.size(), i + range + 1);
        for (std::size_t j = lo; j < hi; ++j) {
            // Each character of b is matched at most once, to the first unmatched equal character
            // inside the window.
            if (!b_flags[j] && a[i] == b[j]) {
                a_flags[i] = b_flags[j] = true;
                ++matches;
                break;
            }
        }
    }
    if (matches == 0) return 0.0;
    std::size_t transpositions = 0;
    std::size_t j = 0;
    // Walks the matched characters of a and b in order and counts the pairs that differ; each swap
    // is counted twice, hence the halving below.
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!a_flags[i]) continue;
        while (!b_flags[j]) ++j;
        if (a[i] != b[j]) ++transpositions;
        ++j;
    }
    transpositions /= 2;
    const double m = static_cast<double>(matches);
    // For "jsn" and "json": 3 matches, no transpositions, (3/3 + 3/4 + 3/3) / 3 ≈ 0.917.
    return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
            (m - static_cast<double>(transpositions)) / m) /
           3.0;
}

// One integer parser for every type, so the reasons for a rejected value read the same.
template <class T>
std::optional<std::string> parse_integer(std::string_view s, T& out) {
    if (s.empty()) return "cannot parse integer from empty string";
    bool negative = false;
    // "+" is accepted for every type but "-" only for signed types; for an unsigned type "-5"
    // reaches the digit check and is rejected as an invalid digit.
    if (s.front() == '+' || (std::is_signed_v<T> && s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
        if (s.empty()) return "invalid digit found in string";
    }
    T value = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return "invalid digit found in string";
        const T digit = static_cast<T>(c - '0');
        // Multiplication and addition are checked with compiler overflow builtins; on failure
        // `out` is left untouched, since it is assigned only at the end.
        if (__builtin_mul_overflow(value, T{10}, &value))
            return negative ? "number too small to fit in target type"
                            : "number too large to fit in target type";
        // Negative numbers are built by subtracting digits, so the most negative value, such as
        // -9223372036854775808 for int64, is reached without ever holding its positive.
        const bool overflow = negative ? __builtin_sub_overflow(value, digit, &value)
                                       : __builtin_add_overflow(value, digit, &value);
        if (overflow)
            return negative ? "number too small to fit in target type"
                            : "number too large to fit in target type";
    }
    out = value;
    return std::nullopt;
}

ParseExit usage_error(std::string_view message, const std::vector<std::string>& tips,
                      const std::optional<std::string>& usage) {
    // Every usage error goes to stderr with status 2; a missing usage line is passed on as a null
    // pointer.
    return ParseExit{format_usage_error(message, tips, usage ? &*usage : nullptr), Stream::Stderr,
                     2};
}

bool looks_like_long(std::string_view t) {
    // "--" alone is not a long option: it is the end-of-options marker.
    return t.size() > 2 && t.starts_with("--");
}
bool looks_like_short(std::string_view t) {
    // A lone "-" is not a short option and is handled as a plain value.
    return t.size() > 1 && t[0] == '-' && t[1] != '-';
}

// Holds references to the argument list and the environment lookup, so both must outlive the
// parser. One parse call handles one command level and calls itself again for a chosen subcommand.
class Parser {
  public:
    Parser(const std::vector<std::string>& args, const EnvLookup& env) : args_(args), env_(env) {}

    // Parses args_[pos..] against `cmd`; an exit when the parser ends the run.
    std::optional<ParseExit> parse(const CommandDef& cmd, const std::string& name, std::size_t pos,
                                   ArgMatches& m) {
        Level lv{cmd, name, m, {}};
        for (const auto& a : cmd.args)
            if (a.kind == ArgKind::Positional) lv.positionals.push_back(&a);

        for (std::size_t i = pos; i < args_.size(); ++i) {
            const std::string& tok = args_[i];
            // While an option waits for its value, "--" or any option this command knows means the
            // value is missing. A token that looks like an option but names none of this command's
            // options is not taken as the value; it goes on to the normal handling below with the
            // option still pending.
            if (lv.pending != nullptr && !lv.trailing) {
                if (tok == "--" || (looks_like_long(tok) && find_long(cmd, long_part(tok))) ||
                    (looks_like_short(tok) && find_short(cmd, tok[1]))) {
                    return empty_value(*lv.pending);
                }
                if (!looks_like_long(tok) && !looks_like_short(tok)) {
                    const ArgDef* arg = std::exchange(lv.pending, nullptr);
                    if (auto e = add_value(lv, *arg, tok)) return e;
                    continue;
                }
            }
            // After "--" every token is treated as a positional.
            if (!lv.trailing) {
                if (tok == "--") {
                    lv.trailing = true;
                    continue;
                }
                if (looks_like_long(tok)) {
                    if (auto e = parse_long(lv, tok, i)) return e;
                    continue;
                }
                if (looks_like_short(tok)) {
                    if (auto e = parse_short(lv, tok)) return e;
                    continue;
                }
                // Subcommands are looked for only when the command has no positionals; the first
                // bare token then ends this level, and the rest of the line belongs to the
                // subcommand.
                if (!cmd.subcommands.empty() && lv.positionals.empty())
                    return parse_subcommand(lv, tok, i);
            }
            if (auto e = parse_positional(lv, tok)) return e;
        }
        return finish(lv, false);
    }

  private:
    // Per-command parse state; `m` refers to the matches being filled for this command. A
    // repeatable positional never advances next_positional, so it takes every remaining positional
    // token.
    struct Level {
        const CommandDef& cmd;
        std::string name;
        ArgMatches& m;
        std::vector<const ArgDef*> positionals;
        std::size_t next_positional = 0;
        const ArgDef* pending = nullptr;
        bool trailing = false;
    };

    static std::string_view long_part(std::string_view tok) {
        tok.remove_prefix(2);
        // "--color=auto" gives "color"; without "=" the whole rest of the token is the name.
        return tok.substr(0, tok.find('='));
    }

    static const ArgDef* find_long(const CommandDef& cmd, std::string_view name) {
        for (const auto& a : cmd.args)
            if (a.kind != ArgKind::Positional && a.long_name == name) return &a;
        return nullptr;
    }

    static const ArgDef* find_short(const CommandDef& cmd, char c) {
        for (const auto& a : cmd.args)
            if (a.short_name && *a.short_name == c) return &a;
        return nullptr;
    }

    static const CommandDef* find_sub(const CommandDef& cmd, std::string_view name) {
        for (const auto& s : cmd.subcommands)
            if (s.name == name) return &s;
        return nullptr;
    }

    static bool given(const Level& lv, const ArgDef& a) {
        const auto& ids = lv.m.explicit_ids;
        // Linear search over the ids given so far, which also decides repeats and conflicts.
        return std::find(ids.begin(), ids.end(), a.id) != ids.end();
    }

    static void mark_given(Level& lv, const ArgDef& a) {
        if (!given(lv, a)) lv.m.explicit_ids.push_back(a.id);
    }

    std::optional<std::string> usage_for(const Level& lv) const {
        return help_usage(lv.cmd, lv.name);
    }

    // With some ids given, smart_usage gets those ids; with none, the command's plain usage is
    // shown.
    std::optional<std::string> used_usage(const Level& lv, std::vector<std::string> used) const {
        if (used.empty()) return help_usage(lv.cmd, lv.name);
        return smart_usage(lv.cmd, lv.name, used);
    }

    ParseExit help_exit(const CommandDef& cmd, const std::string& name, bool as_error) const {
        // Help asked for goes to stdout with status 0; help shown as an error goes to stderr with
        // status 2.
        return ParseExit{render_help(cmd, name, env_), as_error ? Stream::Stderr : Stream::Stdout,
                         as_error ? 2 : 0};
    }

    static std::optional<ParseExit> empty_value(const ArgDef& a) {
        std::string msg = "a value is required for '" + arg_display(a) + "' but none was supplied";
        if (a.kind == ArgKind::Option && a.type == ValueType::Bool)
            msg += "\n  [possible values: true, false]";
        return usage_error(msg, {}, std::nullopt);
    }

    std::optional<ParseExit> conflict(const Level& lv, const ArgDef& a) const {
        return usage_error("the argument '" + arg_display(a) + "' cannot be used multiple times",
                           {}, usage_for(lv));
    }

    // Checks a value against the argument's type and records it.
    std::optional<ParseExit> add_value(Level& lv, const ArgDef& a, const std::string& v) {
        // Validation comes first, so an id enters explicit_ids only once one of its values has
        // been accepted.
        if (auto e = validate(lv, a, v)) return e;
        mark_given(lv, a);
        lv.m.values[a.id].push_back(v);
        return std::nullopt;
    }

    // Integers are parsed only to check them; the stored value stays the original string. Bool
    // accepts exactly "true" or "false": "ture" scores about 0.92 against "true" and is offered as
    // the similar value.
    std::optional<ParseExit> validate(const Level& lv, const ArgDef& a,
                                      const std::string& v) const {
        const std::string disp = arg_display(a);
        switch (a.type) {
            case ValueType::Text:
                if (!util::is_valid_utf8(v))
                    return usage_error("invalid UTF-8 was detected in one or more arguments", {},
                                       usage_for(lv));
                return std::nullopt;
            case ValueType::Path:
                if (v.empty()) return empty_value(a);
                return std::nullopt;
            case ValueType::Unsigned:
            case ValueType::U64: {
                std::uint64_t n = 0;
                if (auto why = parse_integer(v, n))
                    return usage_error(
                        "invalid value '" + util::lossy_utf8(v) + "' for '" + disp + "': " + *why,
                        {}, std::nullopt);
                return std::nullopt;
            }
            case ValueType::I64: {
                std::int64_t n = 0;
                if (auto why = parse_integer(v, n))
                    return usage_error(
                        "invalid value '" + util::lossy_utf8(v) + "' for '" + disp + "': " + *why,
                        {}, std::nullopt);
                return std::nullopt;
            }
            case ValueType::Bool: {
                if (v == "true" || v == "false") return std::nullopt;
                if (v.empty()) return empty_value(a);
                std::vector<std::string> tips;
                const auto similar = similar_names(util::lossy_utf8(v), {"true", "false"});
                // similar_names sorts least similar first, so back() is the closest match.
                if (!similar.empty())
                    tips.push_back("a similar value exists: '" + similar.back() + "'");
                return usage_error("invalid value '" + util::lossy_utf8(v) + "' for '" + disp +
                                       "'\n  [possible values: true, false]",
                                   tips, std::nullopt);
            }
        }
        return std::nullopt;
    }

    std::optional<ParseExit> set_flag(Level& lv, const ArgDef& a) {
        // A repeated flag is an error, also when grouped as in "-vv".
        if (given(lv, a)) return conflict(lv, a);
        mark_given(lv, a);
        lv.m.flags[a.id] = true;
        return std::nullopt;
    }

    std::optional<ParseExit> builtin(const Level& lv, const ArgDef& a) const {
        if (a.builtin == BuiltinAction::Help) return help_exit(lv.cmd, lv.name, false);
        // Any builtin other than Help prints the command's own name, a blank and its version, or
        // an empty version.
        return ParseExit{lv.cmd.name + " " + lv.cmd.version.value_or("") + "\n", Stream::Stdout, 0};
    }

    std::optional<ParseExit> parse_long(Level& lv, const std::string& tok, std::size_t i) {
        const std::string name(long_part(tok));
        const auto eq = tok.find('=');
        const ArgDef* a = find_long(lv.cmd, name);
        if (a == nullptr) return unknown_long(lv, name, i);
        if (a->builtin != BuiltinAction::None) return builtin(lv, *a);
        if (a->kind == ArgKind::Flag) {
            // A flag takes no value, so "--verbose=yes" is rejected.
            if (eq != std::string::npos) {
                auto used = lv.m.explicit_ids;
                return usage_error("unexpected value '" + util::lossy_utf8(tok.substr(eq + 1)) +
                                       "' for '" + arg_display(*a) +
                                       "' found; no more were expected",
                                   {}, used_usage(lv, used));
            }
            return set_flag(lv, *a);
        }
        // A non-repeatable option given twice is a conflict; "--opt=" records an empty string,
        // which validate rejects only for Path and Bool.
        if (given(lv, *a) && !a->repeatable) return conflict(lv, *a);
        if (eq != std::string::npos) return add_value(lv, *a, tok.substr(eq + 1));
        // Without "=" the value is the next token, handled at the top of the parse loop.
        lv.pending = a;
        return std::nullopt;
    }

    std::optional<ParseExit> unknown_long(const Level& lv, const std::string& name, std::size_t i) {
        std::vector<std::string> longs;
        for (const auto& a : lv.cmd.args)
            if (a.kind != ArgKind::Positional) longs.push_back(a.long_name);
        std::vector<std::string> tips;
        std::vector<std::string> used = lv.m.explicit_ids;
        const auto similar = similar_names(name, longs);
        bool suggested = false;
        if (!similar.empty()) {
            tips.push_back("a similar argument exists: '--" + similar.back() + "'");
            if (const ArgDef* s = find_long(lv.cmd, similar.back()))
                if (std::find(used.begin(), used.end(), s->id) == used.end()) used.push_back(s->id);
            suggested = true;
        } else if (auto sub = subcommand_with_flag(lv.cmd, name, i)) {
            tips.push_back("'" + *sub + "' exists");
            suggested = true;
        }
        // The "--" hint is offered only when nothing better was suggested and the command has
        // positionals that could take the text.
        if (!suggested && !lv.trailing && !lv.positionals.empty())
            tips.push_back("to pass '--" + name + "' as a value, use '-- --" + name + "'");
        return usage_error("unexpected argument '--" + util::lossy_utf8(name) + "' found", tips,
                           used_usage(lv, used));
    }

    // A subcommand named later on the line that has a similar long option:
    // "list --json" for `telmoro --jsn list`.
    std::optional<std::string> subcommand_with_flag(const CommandDef& cmd, const std::string& name,
                                                    std::size_t i) const {
        // The score is how many tokens lie between the unknown option and the subcommand's name;
        // in `telmoro --jsn list` it is 0. Only the first later occurrence of each name counts,
        // and on a tie the earlier subcommand in the tree is kept.
        std::optional<std::pair<std::size_t, std::string>> best;
        for (const auto& sub : cmd.subcommands) {
            std::vector<std::string> longs;
            for (const auto& a : sub.args)
                if (a.kind != ArgKind::Positional) longs.push_back(a.long_name);
            const auto similar = similar_names(name, longs);
            if (similar.empty()) continue;
            for (std::size_t k = i + 1; k < args_.size(); ++k) {
                if (args_[k] != sub.name) continue;
                const std::size_t score = k - i - 1;
                if (!best || score < best->first)
                    best = std::pair{score, sub.name + " --" + similar.back()};
                break;
            }
        }
        if (!best) return std::nullopt;
        return best->second;
    }

    std::optional<ParseExit> parse_short(Level& lv, const std::string& tok) {
        // Short options may be grouped: each byte after "-" is looked up in turn, and flags keep
        // the walk going.
        for (std::size_t j = 1; j < tok.size(); ++j) {
            const ArgDef* a = find_short(lv.cmd, tok[j]);
            if (a == nullptr) {
                std::size_t k = j;
                // Advances k over the whole UTF-8 character so the message shows it complete
                // rather than one byte of it.
                util::decode_at(tok, k);
                const std::string shown = "-" + util::lossy_utf8(tok.substr(j, k - j));
                std::vector<std::string> tips;
                if (!lv.trailing && !lv.positionals.empty())
                    tips.push_back("to pass '" + shown + "' as a value, use '-- " + shown + "'");
                return usage_error("unexpected argument '" + shown + "' found", tips,
                                   usage_for(lv));
            }
            if (a->builtin != BuiltinAction::None) return builtin(lv, *a);
            if (a->kind == ArgKind::Flag) {
                if (auto e = set_flag(lv, *a)) return e;
                continue;
            }
            if (given(lv, *a) && !a->repeatable) return conflict(lv, *a);
            // The first option that takes a value consumes the rest of the token: "-ofile" and
            // "-o=file" give "file", "-o=" gives an empty value, and a bare "-o" leaves the value
            // pending.
            std::string rest = tok.substr(j + 1);
            const bool has_eq = rest.starts_with('=');
            if (has_eq) rest.erase(0, 1);
            if (!rest.empty() || has_eq) return add_value(lv, *a, rest);
            lv.pending = a;
            return std::nullopt;
        }
        return std::nullopt;
    }

    std::optional<ParseExit> parse_positional(Level& lv, const std::string& tok) {
        if (lv.next_positional >= lv.positionals.size()) {
            std::vector<std::string> tips;
            // A subcommand name after "--" is only a positional here, so the hint says to drop the
            // "--".
            if (lv.trailing && find_sub(lv.cmd, tok) != nullptr)
                tips.push_back("subcommand '" + tok +
                               "' exists; to use it, remove the '--' before it");
            return usage_error("unexpected argument '" + util::lossy_utf8(tok) + "' found", tips,
                               usage_for(lv));
        }
        const ArgDef* a = lv.positionals[lv.next_positional];
        if (!a->repeatable) ++lv.next_positional;
        return add_value(lv, *a, tok);
    }

    std::optional<ParseExit> parse_subcommand(Level& lv, const std::string& tok, std::size_t i) {
        const CommandDef* sub = find_sub(lv.cmd, tok);
        if (sub == nullptr) {
            std::vector<std::string> names;
            for (const auto& s : lv.cmd.subcommands) names.push_back(s.name);
            const auto similar = similar_names(util::lossy_utf8(tok), names);
            // Only the closest name: a second, weaker match is more noise than help.
            std::vector<std::string> tips;
            if (!similar.empty())
                tips.push_back("a similar subcommand exists: '" + similar.back() + "'");
            return usage_error("unrecognized subcommand '" + util::lossy_utf8(tok) + "'", tips,
                               usage_for(lv));
        }
        if (sub->is_auto_help) return help_walk(lv, i + 1);
        // The parent level is finished first, so its environment values, defaults and required
        // checks apply before the subcommand's tokens are read.
        if (auto e = finish(lv, true)) return e;
        lv.m.subcommand_name = sub->name;
        lv.m.subcommand.emplace_back();
        // The child's name extends the usage name, e.g. "telmoro list", and the child's exit, if
        // any, ends the whole parse.
        return parse(*sub, lv.name + " " + sub->name, i + 1, lv.m.subcommand.front());
    }

    // `help [COMMAND]...`: the help of the named command, below this one.
    std::optional<ParseExit> help_walk(const Level& lv, std::size_t from) const {
        // Each later token names a deeper subcommand: "help list add" shows the help of "list
        // add", and an unknown name is a usage error.
        const CommandDef* cmd = &lv.cmd;
        std::string name = lv.name;
        for (std::size_t k = from; k < args_.size(); ++k) {
            const CommandDef* sub = find_sub(*cmd, args_[k]);
            if (sub == nullptr)
                return usage_error("unrecognized subcommand '" + util::lossy_utf8(args_[k]) + "'",
                                   {}, help_usage(*cmd, name));
            cmd = sub;
            name += " " + sub->name;
        }
        return help_exit(*cmd, name, false);
    }

    // End of this command's arguments: pending value, environment, defaults,
    // required subcommand and required arguments.
    std::optional<ParseExit> finish(Level& lv, bool has_subcommand) {
        if (lv.pending != nullptr) return empty_value(*lv.pending);
        // Taken before environment values and defaults are added, so it reflects only the command
        // line.
        const bool nothing_given = lv.m.explicit_ids.empty();
        for (const auto& a : lv.cmd.args) {
            if (a.builtin != BuiltinAction::None) continue;
            if (a.kind == ArgKind::Flag) {
                // try_emplace leaves a flag that was given as true and gives every other flag an
                // entry set to false.
                lv.m.flags.try_emplace(a.id, false);
                continue;
            }
            if (lv.m.values.contains(a.id)) continue;
            if (a.env) {
                // An environment value is validated like a command-line value but not added to
                // explicit_ids; a default value is stored without validation.
                if (auto v = env_(*a.env)) {
                    if (auto e = validate(lv, a, *v)) return e;
                    lv.m.values[a.id].push_back(*v);
                    continue;
                }
            }
            if (a.default_value) lv.m.values[a.id].push_back(*a.default_value);
        }
        if (!has_subcommand && lv.cmd.subcommand_required) {
            // With nothing at all given, the full help is shown as an error on stderr with status
            // 2.
            if (nothing_given) return help_exit(lv.cmd, lv.name, true);
            std::string names;
            for (const auto& s : lv.cmd.subcommands)
                if (!s.hidden) names += (names.empty() ? "" : ", ") + s.name;
            return usage_error("'" + lv.name +
                                   "' requires a subcommand but one was not provided\n" +
                                   "  [subcommands: " + names + "]",
                               {}, usage_for(lv));
        }
        std::vector<const ArgDef*> missing;
        // Missing options are listed before missing positionals, whatever their declared order; a
        // required argument that got an environment value or a default is not missing.
        for (const auto& a : lv.cmd.args)
            if (a.required && a.kind != ArgKind::Positional && !lv.m.values.contains(a.id))
                missing.push_back(&a);
        for (const auto& a : lv.cmd.args)
            if (a.required && a.kind == ArgKind::Positional && !lv.m.values.contains(a.id))
                missing.push_back(&a);
        if (!missing.empty()) {
            std::string msg = "the following required arguments were not provided:";
            std::vector<std::string> used = lv.m.explicit_ids;
            for (const ArgDef* a : missing) {
                msg += "\n  " + arg_display(*a, true);
                used.push_back(a->id);
            }
            return usage_error(msg, {}, smart_usage(lv.cmd, lv.name, used));
        }
        return std::nullopt;
    }

    const std::vector<std::string>& args_;
    const EnvLookup& env_;
};

}  // namespace

// Only candidates scoring above 0.7 are kept. The stable ascending sort keeps the candidates'
// order among equal scores, and callers take back() as the best match.
std::vector<std::string> similar_names(std::string_view input,
                                       const std::vector<std::string>& candidates) {
    std::vector<std::pair<double, std::string>> scored;
    for (const auto& c : candidates) {
        const double score = jaro(input, c);
        if (score > 0.7) scored.emplace_back(score, c);
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (auto& s : scored) out.push_back(std::move(s.second));
    return out;
}

std::string program_name(std::string_view argv0) {
    // "/usr/bin/telmoro" gives "telmoro"; an empty path or one ending in "/" falls back to
    // "telmoro".
    const auto slash = argv0.rfind('/');
    std::string_view name = slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1);
    if (name.empty()) return "telmoro";
    return util::lossy_utf8(name);
}

ParseOutcome parse_args(const CommandDef& root, const std::vector<std::string>& args,
                        const EnvLookup& env) {
    ArgMatches m;
    Parser parser(args, env);
    const std::string name = program_name(args.empty() ? std::string_view{} : args.front());
    // Parsing starts at index 1, after the program path; an exit from any level is returned in
    // place of the matches.
    if (auto exit = parser.parse(root, name, 1, m)) return std::move(*exit);
    return m;
}

}  // namespace telmoro::cli

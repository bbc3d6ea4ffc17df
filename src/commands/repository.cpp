// Entries of the repository commands: they hand the arguments on unchanged.
#include "commands/repository.hpp"

#include "issues/init.hpp"
#include "issues/migrate.hpp"
#include "issues/sync.hpp"

namespace telmoro::commands {

// prefix, branch and json are copied into init's own argument type. No checking happens here.
Status run_init(const cli::InitArgs& args) {
    return init::run_init(init::InitArgs{args.prefix, args.branch, args.json});
}

Status run_migrate_morsk() { return migrate::run_migrate_morsk(); }

// Each sync flag maps by name onto the field of the same name in SyncOptions.
Status run_sync(const cli::Commands::Sync& args) {
    return issues::sync::run_sync(issues::sync::SyncOptions{
        .status = args.status,
        .no_pull = args.no_pull,
        .no_push = args.no_push,
        .force = args.force,
        .dry_run = args.dry_run,
        .json = args.json,
        .yes = args.yes,
    });
}

}  // namespace telmoro::commands

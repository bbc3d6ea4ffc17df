// Keeps the support library non-empty until it has helpers of its own.
namespace telmoro::test {}

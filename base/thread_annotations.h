// Clang's thread-safety attributes: a build with -Wthread-safety checks that guarded
// data is touched only under its lock. Other compilers see nothing.
#pragma once

#if defined(__clang__)
#define HISABOT_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define HISABOT_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) HISABOT_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY HISABOT_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) HISABOT_THREAD_ATTRIBUTE(guarded_by(x))
#define REQUIRES(...) HISABOT_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) HISABOT_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) HISABOT_THREAD_ATTRIBUTE(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) HISABOT_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) HISABOT_THREAD_ATTRIBUTE(release_shared_capability(__VA_ARGS__))
#define EXCLUDES(...) HISABOT_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))

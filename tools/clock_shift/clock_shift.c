/*
 * Moves the wall clock of a process by a fixed number of seconds, for the test runs that
 * cross midnight (scripts/run-tests): preloaded (LD_PRELOAD) with FV_CLOCK_SHIFT=<seconds>,
 * it adds the shift to every read of the wall clock (time, gettimeofday, clock_gettime and
 * timespec_get on the real-time clocks) and takes it back off every wait that ends at a
 * wall-clock moment (condition variables, semaphores, timed locks, absolute sleeps and
 * timers), so that a wait computed from the moved clock keeps its length. The monotonic
 * clocks, file times and everything else stay as they are.
 *
 * It replaces a general-purpose time faker whose locks and shared memory around the
 * threading calls hung a start of the program now and then (a process stuck in its
 * constructor on a semaphore another process left taken, or in pthread_cond_init on a
 * lock nobody held): this library takes no lock and keeps no state besides the shift.
 *
 * A wait whose clock the call does not name (pthread_cond_timedwait, timer and timerfd
 * settings) is taken for a wall-clock one when its deadline lies past 2001-09-09
 * (10^9 seconds since 1970): a monotonic clock counts from the machine's start.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/time.h>
#include <sys/timerfd.h>
#include <time.h>

static const time_t kWallClockSince = 1000000000;

static time_t shift_seconds(void) {
  /* 0 until read; the value is the same for every thread that reads it first. */
  static time_t shift;
  static int read;
  if (__atomic_load_n(&read, __ATOMIC_ACQUIRE)) return __atomic_load_n(&shift, __ATOMIC_RELAXED);
  const char *text = getenv("FV_CLOCK_SHIFT");
  time_t value = 0;
  if (text != NULL && *text != '\0') {
    char *end = NULL;
    long long parsed = strtoll(text, &end, 10);
    if (end != NULL && *end == '\0') value = (time_t)parsed;
  }
  __atomic_store_n(&shift, value, __ATOMIC_RELAXED);
  __atomic_store_n(&read, 1, __ATOMIC_RELEASE);
  return value;
}

__attribute__((constructor)) static void clock_shift_init(void) { (void)shift_seconds(); }

/* The next definition of `name` after this library (glibc's), looked up once. */
#define REAL(type, name, ...)                                                  \
  static type (*real)(__VA_ARGS__);                                            \
  type (*fn)(__VA_ARGS__) = __atomic_load_n(&real, __ATOMIC_ACQUIRE);          \
  if (fn == NULL) {                                                            \
    fn = (type(*)(__VA_ARGS__))dlsym(RTLD_NEXT, name);                         \
    __atomic_store_n(&real, fn, __ATOMIC_RELEASE);                             \
  }

#define REAL_VERSIONED(type, name, version, ...)                               \
  static type (*real)(__VA_ARGS__);                                            \
  type (*fn)(__VA_ARGS__) = __atomic_load_n(&real, __ATOMIC_ACQUIRE);          \
  if (fn == NULL) {                                                            \
    fn = (type(*)(__VA_ARGS__))dlvsym(RTLD_NEXT, name, version);               \
    if (fn == NULL) fn = (type(*)(__VA_ARGS__))dlsym(RTLD_NEXT, name);         \
    __atomic_store_n(&real, fn, __ATOMIC_RELEASE);                             \
  }

/* glibc declares these pointers non-null, so the compiler would drop a check for none; callers
 * do pass none (gettimeofday's is optional in practice), and each check stays, handing such a
 * call on to glibc as it came. */
#define MAY_BE_NULL(p) __asm__("" : "+r"(p))

static int is_wall_clock(clockid_t id) {
  return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE || id == CLOCK_TAI ||
         id == CLOCK_REALTIME_ALARM;
}

/* A wall-clock deadline of the moved clock, as the real clock's deadline. */
static struct timespec unshifted(const struct timespec *at) {
  struct timespec out = *at;
  out.tv_sec -= shift_seconds();
  return out;
}

/* A deadline of a clock the call does not name: moved back only when it is a wall-clock one. */
static const struct timespec *unshifted_if_wall(const struct timespec *at, struct timespec *buf) {
  MAY_BE_NULL(at);
  if (at == NULL || at->tv_sec < kWallClockSince) return at;
  *buf = unshifted(at);
  return buf;
}

/* ---- Reading the clock ---- */

int clock_gettime(clockid_t id, struct timespec *tp) {
  REAL(int, "clock_gettime", clockid_t, struct timespec *);
  int rc = fn(id, tp);
  MAY_BE_NULL(tp);
  if (rc == 0 && tp != NULL && is_wall_clock(id)) tp->tv_sec += shift_seconds();
  return rc;
}

int gettimeofday(struct timeval *restrict tv, void *restrict tz) {
  REAL(int, "gettimeofday", struct timeval *restrict, void *restrict);
  int rc = fn(tv, tz);
  MAY_BE_NULL(tv);
  if (rc == 0 && tv != NULL) tv->tv_sec += shift_seconds();
  return rc;
}

time_t time(time_t *out) {
  struct timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return (time_t)-1;
  if (out != NULL) *out = now.tv_sec;
  return now.tv_sec;
}

int timespec_get(struct timespec *ts, int base) {
  REAL(int, "timespec_get", struct timespec *, int);
  int rc = fn(ts, base);
  MAY_BE_NULL(ts);
  if (rc == TIME_UTC && ts != NULL) ts->tv_sec += shift_seconds();
  return rc;
}

/* ---- Waiting until a moment ---- */

int pthread_cond_timedwait(pthread_cond_t *restrict cond, pthread_mutex_t *restrict mutex,
                           const struct timespec *restrict at) {
  REAL_VERSIONED(int, "pthread_cond_timedwait", "GLIBC_2.3.2", pthread_cond_t *,
                 pthread_mutex_t *, const struct timespec *);
  struct timespec buf;
  return fn(cond, mutex, unshifted_if_wall(at, &buf));
}

int pthread_cond_clockwait(pthread_cond_t *restrict cond, pthread_mutex_t *restrict mutex,
                           clockid_t id, const struct timespec *restrict at) {
  REAL(int, "pthread_cond_clockwait", pthread_cond_t *, pthread_mutex_t *, clockid_t,
       const struct timespec *);
  MAY_BE_NULL(at);
  if (at == NULL || !is_wall_clock(id)) return fn(cond, mutex, id, at);
  struct timespec real_at = unshifted(at);
  return fn(cond, mutex, id, &real_at);
}

int sem_timedwait(sem_t *restrict sem, const struct timespec *restrict at) {
  REAL(int, "sem_timedwait", sem_t *, const struct timespec *);
  MAY_BE_NULL(at);
  if (at == NULL) return fn(sem, at);
  struct timespec real_at = unshifted(at);
  return fn(sem, &real_at);
}

int sem_clockwait(sem_t *restrict sem, clockid_t id, const struct timespec *restrict at) {
  REAL(int, "sem_clockwait", sem_t *, clockid_t, const struct timespec *);
  MAY_BE_NULL(at);
  if (at == NULL || !is_wall_clock(id)) return fn(sem, id, at);
  struct timespec real_at = unshifted(at);
  return fn(sem, id, &real_at);
}

int pthread_mutex_timedlock(pthread_mutex_t *restrict mutex, const struct timespec *restrict at) {
  REAL(int, "pthread_mutex_timedlock", pthread_mutex_t *, const struct timespec *);
  MAY_BE_NULL(at);
  if (at == NULL) return fn(mutex, at);
  struct timespec real_at = unshifted(at);
  return fn(mutex, &real_at);
}

int pthread_mutex_clocklock(pthread_mutex_t *restrict mutex, clockid_t id,
                            const struct timespec *restrict at) {
  REAL(int, "pthread_mutex_clocklock", pthread_mutex_t *, clockid_t, const struct timespec *);
  MAY_BE_NULL(at);
  if (at == NULL || !is_wall_clock(id)) return fn(mutex, id, at);
  struct timespec real_at = unshifted(at);
  return fn(mutex, id, &real_at);
}

int pthread_rwlock_timedrdlock(pthread_rwlock_t *restrict lock,
                               const struct timespec *restrict at) {
  REAL(int, "pthread_rwlock_timedrdlock", pthread_rwlock_t *, const struct timespec *);
  MAY_BE_NULL(at);
  if (at == NULL) return fn(lock, at);
  struct timespec real_at = unshifted(at);
  return fn(lock, &real_at);
}

int pthread_rwlock_timedwrlock(pthread_rwlock_t *restrict lock,
                               const struct timespec *restrict at) {
  REAL(int, "pthread_rwlock_timedwrlock", pthread_rwlock_t *, const struct timespec *);
  MAY_BE_NULL(at);
  if (at == NULL) return fn(lock, at);
  struct timespec real_at = unshifted(at);
  return fn(lock, &real_at);
}

int pthread_rwlock_clockrdlock(pthread_rwlock_t *restrict lock, clockid_t id,
                               const struct timespec *restrict at) {
  REAL(int, "pthread_rwlock_clockrdlock", pthread_rwlock_t *, clockid_t,
       const struct timespec *);
  MAY_BE_NULL(at);
  if (at == NULL || !is_wall_clock(id)) return fn(lock, id, at);
  struct timespec real_at = unshifted(at);
  return fn(lock, id, &real_at);
}

int pthread_rwlock_clockwrlock(pthread_rwlock_t *restrict lock, clockid_t id,
                               const struct timespec *restrict at) {
  REAL(int, "pthread_rwlock_clockwrlock", pthread_rwlock_t *, clockid_t,
       const struct timespec *);
  MAY_BE_NULL(at);
  if (at == NULL || !is_wall_clock(id)) return fn(lock, id, at);
  struct timespec real_at = unshifted(at);
  return fn(lock, id, &real_at);
}

int clock_nanosleep(clockid_t id, int flags, const struct timespec *at, struct timespec *left) {
  REAL(int, "clock_nanosleep", clockid_t, int, const struct timespec *, struct timespec *);
  MAY_BE_NULL(at);
  if (at == NULL || !(flags & TIMER_ABSTIME) || !is_wall_clock(id))
    return fn(id, flags, at, left);
  struct timespec real_at = unshifted(at);
  return fn(id, flags, &real_at, left);
}

int timerfd_settime(int fd, int flags, const struct itimerspec *value, struct itimerspec *old) {
  REAL(int, "timerfd_settime", int, int, const struct itimerspec *, struct itimerspec *);
  MAY_BE_NULL(value);
  if (value == NULL || !(flags & TFD_TIMER_ABSTIME)) return fn(fd, flags, value, old);
  struct itimerspec real_value = *value;
  struct timespec buf;
  real_value.it_value = *unshifted_if_wall(&value->it_value, &buf);
  return fn(fd, flags, &real_value, old);
}

int timer_settime(timer_t timer, int flags, const struct itimerspec *restrict value,
                  struct itimerspec *restrict old) {
  REAL_VERSIONED(int, "timer_settime", "GLIBC_2.3.3", timer_t, int, const struct itimerspec *,
                 struct itimerspec *);
  MAY_BE_NULL(value);
  if (value == NULL || !(flags & TIMER_ABSTIME)) return fn(timer, flags, value, old);
  struct itimerspec real_value = *value;
  struct timespec buf;
  real_value.it_value = *unshifted_if_wall(&value->it_value, &buf);
  return fn(timer, flags, &real_value, old);
}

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

/* A deadline on the moved wall clock, as the real clock's (in `buf`); none stays none. */
static const struct timespec *wall_deadline(const struct timespec *at, struct timespec *buf) {
  MAY_BE_NULL(at);
  if (at == NULL) return at;
  *buf = *at;
  buf->tv_sec -= shift_seconds();
  return buf;
}

/* A deadline on clock `id`: moved back when that is a wall clock. */
static const struct timespec *deadline_on(clockid_t id, const struct timespec *at,
                                          struct timespec *buf) {
  return is_wall_clock(id) ? wall_deadline(at, buf) : at;
}

/* A deadline of a clock the call does not name: moved back only when it is a wall-clock one. */
static const struct timespec *deadline_if_wall(const struct timespec *at, struct timespec *buf) {
  MAY_BE_NULL(at);
  if (at == NULL || at->tv_sec < kWallClockSince) return at;
  return wall_deadline(at, buf);
}

/* A timer's setting: an absolute one's first expiry moved back when it is a wall-clock one. */
static const struct itimerspec *timer_setting(int absolute, const struct itimerspec *value,
                                              struct itimerspec *buf) {
  MAY_BE_NULL(value);
  if (value == NULL || !absolute) return value;
  struct timespec at;
  *buf = *value;
  buf->it_value = *deadline_if_wall(&value->it_value, &at);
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
  return fn(cond, mutex, deadline_if_wall(at, &buf));
}

int pthread_cond_clockwait(pthread_cond_t *restrict cond, pthread_mutex_t *restrict mutex,
                           clockid_t id, const struct timespec *restrict at) {
  REAL(int, "pthread_cond_clockwait", pthread_cond_t *, pthread_mutex_t *, clockid_t,
       const struct timespec *);
  struct timespec buf;
  return fn(cond, mutex, id, deadline_on(id, at, &buf));
}

int sem_timedwait(sem_t *restrict sem, const struct timespec *restrict at) {
  REAL(int, "sem_timedwait", sem_t *, const struct timespec *);
  struct timespec buf;
  return fn(sem, wall_deadline(at, &buf));
}

int sem_clockwait(sem_t *restrict sem, clockid_t id, const struct timespec *restrict at) {
  REAL(int, "sem_clockwait", sem_t *, clockid_t, const struct timespec *);
  struct timespec buf;
  return fn(sem, id, deadline_on(id, at, &buf));
}

int pthread_mutex_timedlock(pthread_mutex_t *restrict mutex, const struct timespec *restrict at) {
  REAL(int, "pthread_mutex_timedlock", pthread_mutex_t *, const struct timespec *);
  struct timespec buf;
  return fn(mutex, wall_deadline(at, &buf));
}

int pthread_mutex_clocklock(pthread_mutex_t *restrict mutex, clockid_t id,
                            const struct timespec *restrict at) {
  REAL(int, "pthread_mutex_clocklock", pthread_mutex_t *, clockid_t, const struct timespec *);
  struct timespec buf;
  return fn(mutex, id, deadline_on(id, at, &buf));
}

int pthread_rwlock_timedrdlock(pthread_rwlock_t *restrict lock,
                               const struct timespec *restrict at) {
  REAL(int, "pthread_rwlock_timedrdlock", pthread_rwlock_t *, const struct timespec *);
  struct timespec buf;
  return fn(lock, wall_deadline(at, &buf));
}

int pthread_rwlock_timedwrlock(pthread_rwlock_t *restrict lock,
                               const struct timespec *restrict at) {
  REAL(int, "pthread_rwlock_timedwrlock", pthread_rwlock_t *, const struct timespec *);
  struct timespec buf;
  return fn(lock, wall_deadline(at, &buf));
}

int pthread_rwlock_clockrdlock(pthread_rwlock_t *restrict lock, clockid_t id,
                               const struct timespec *restrict at) {
  REAL(int, "pthread_rwlock_clockrdlock", pthread_rwlock_t *, clockid_t,
       const struct timespec *);
  struct timespec buf;
  return fn(lock, id, deadline_on(id, at, &buf));
}

int pthread_rwlock_clockwrlock(pthread_rwlock_t *restrict lock, clockid_t id,
                               const struct timespec *restrict at) {
  REAL(int, "pthread_rwlock_clockwrlock", pthread_rwlock_t *, clockid_t,
       const struct timespec *);
  struct timespec buf;
  return fn(lock, id, deadline_on(id, at, &buf));
}

int clock_nanosleep(clockid_t id, int flags, const struct timespec *at, struct timespec *left) {
  REAL(int, "clock_nanosleep", clockid_t, int, const struct timespec *, struct timespec *);
  struct timespec buf;
  return fn(id, flags, (flags & TIMER_ABSTIME) ? deadline_on(id, at, &buf) : at, left);
}

int timerfd_settime(int fd, int flags, const struct itimerspec *value, struct itimerspec *old) {
  REAL(int, "timerfd_settime", int, int, const struct itimerspec *, struct itimerspec *);
  struct itimerspec buf;
  return fn(fd, flags, timer_setting(flags & TFD_TIMER_ABSTIME, value, &buf), old);
}

int timer_settime(timer_t timer, int flags, const struct itimerspec *restrict value,
                  struct itimerspec *restrict old) {
  REAL_VERSIONED(int, "timer_settime", "GLIBC_2.3.3", timer_t, int, const struct itimerspec *,
                 struct itimerspec *);
  struct itimerspec buf;
  return fn(timer, flags, timer_setting(flags & TIMER_ABSTIME, value, &buf), old);
}

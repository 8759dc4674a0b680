/*
 * The clock shifter's own check, run with the library preloaded and FV_CLOCK_SHIFT set
 * (tests/CMakeLists.txt): the wall clock reads moved by the shift and the monotonic clock
 * not, and every kind of wait that ends at a moment of the moved wall clock ending after
 * its own short length, not after the shift. Prints what failed and exits 1.
 *   clock_shift_check SHIFT
 */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

static int failures;

static void expect(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

/* The real wall clock, past any interposition. */
static time_t real_now(void) {
  struct timespec ts;
  syscall(SYS_clock_gettime, CLOCK_REALTIME, &ts);
  return ts.tv_sec;
}

static int moved_by(time_t seen, time_t shift) {
  const time_t diff = seen - real_now() - shift;
  return diff >= -5 && diff <= 5;
}

/* A deadline 50 ms ahead on the moved wall clock. */
static struct timespec soon(clockid_t id) {
  struct timespec at;
  clock_gettime(id, &at);
  at.tv_nsec += 50 * 1000 * 1000;
  if (at.tv_nsec >= 1000000000L) {
    at.tv_sec += 1;
    at.tv_nsec -= 1000000000L;
  }
  return at;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: clock_shift_check SHIFT\n");
    return 2;
  }
  const time_t shift = (time_t)strtoll(argv[1], NULL, 10);

  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  expect(moved_by(ts.tv_sec, shift), "clock_gettime(CLOCK_REALTIME) is moved");
  struct timeval tv;
  gettimeofday(&tv, NULL);
  expect(moved_by(tv.tv_sec, shift), "gettimeofday is moved");
  expect(moved_by(time(NULL), shift), "time is moved");
  struct timeval *volatile none = NULL;
  expect(gettimeofday(none, NULL) == 0, "gettimeofday without a time to fill");
  timespec_get(&ts, TIME_UTC);
  expect(moved_by(ts.tv_sec, shift), "timespec_get is moved");
  struct timespec mono_real, mono_seen;
  syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &mono_real);
  clock_gettime(CLOCK_MONOTONIC, &mono_seen);
  expect(mono_seen.tv_sec - mono_real.tv_sec <= 5, "CLOCK_MONOTONIC is not moved");

  // Each wait below would last the whole shift if its deadline were left as it is; the
  // test's own time limit catches that.
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t wall_cond = PTHREAD_COND_INITIALIZER;
  pthread_mutex_lock(&mutex);
  struct timespec at = soon(CLOCK_REALTIME);
  expect(pthread_cond_timedwait(&wall_cond, &mutex, &at) == ETIMEDOUT,
         "pthread_cond_timedwait on the wall clock times out");
  at = soon(CLOCK_REALTIME);
  expect(pthread_cond_clockwait(&wall_cond, &mutex, CLOCK_REALTIME, &at) == ETIMEDOUT,
         "pthread_cond_clockwait on the wall clock times out");

  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_t mono_cond;
  pthread_cond_init(&mono_cond, &attr);
  at = soon(CLOCK_MONOTONIC);
  expect(pthread_cond_timedwait(&mono_cond, &mutex, &at) == ETIMEDOUT,
         "pthread_cond_timedwait on the monotonic clock times out");
  pthread_cond_destroy(&mono_cond);
  pthread_mutex_unlock(&mutex);

  sem_t sem;
  sem_init(&sem, 0, 0);
  at = soon(CLOCK_REALTIME);
  expect(sem_timedwait(&sem, &at) == -1 && errno == ETIMEDOUT, "sem_timedwait times out");
  at = soon(CLOCK_REALTIME);
  expect(sem_clockwait(&sem, CLOCK_REALTIME, &at) == -1 && errno == ETIMEDOUT,
         "sem_clockwait times out");
  sem_destroy(&sem);

  pthread_rwlock_t rw = PTHREAD_RWLOCK_INITIALIZER;
  pthread_rwlock_rdlock(&rw);
  at = soon(CLOCK_REALTIME);
  expect(pthread_rwlock_timedwrlock(&rw, &at) == ETIMEDOUT, "pthread_rwlock_timedwrlock times out");
  at = soon(CLOCK_REALTIME);
  expect(pthread_rwlock_clockwrlock(&rw, CLOCK_REALTIME, &at) == ETIMEDOUT,
         "pthread_rwlock_clockwrlock times out");
  pthread_rwlock_unlock(&rw);

  at = soon(CLOCK_REALTIME);
  expect(clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, NULL) == 0,
         "clock_nanosleep to a wall-clock moment ends");

  int fd = timerfd_create(CLOCK_REALTIME, 0);
  struct itimerspec value = {{0, 0}, soon(CLOCK_REALTIME)};
  expect(timerfd_settime(fd, TFD_TIMER_ABSTIME, &value, NULL) == 0, "timerfd_settime");
  unsigned long long ticks = 0;
  expect(read(fd, &ticks, sizeof ticks) == (ssize_t)sizeof ticks && ticks == 1,
         "a wall-clock timerfd fires");
  close(fd);

  if (failures == 0) printf("clock shift of %lld s: every check passed\n", (long long)shift);
  return failures == 0 ? 0 : 1;
}

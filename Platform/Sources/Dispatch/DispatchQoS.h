#pragma once

#include <string_view>

namespace nimbrel {

// Quality-of-service classes, from the most to the least urgent. Each class
// has its own global queue. All classes share one worker pool, so here the
// class names the queue rather than setting a thread priority.
enum class DispatchQoS {
  userInteractive,
  userInitiated,
  defaultQoS,
  utility,
  background,
  // No class asked for; global queues treat it as `defaultQoS`.
  unspecified,
};

// "userInteractive", "default", ... as labels and logs show the class.
std::string_view dispatchQoSName(DispatchQoS qos);

// How a queue created by its owner runs its blocks.
enum class DispatchQueueAttributes {
  // One block at a time, in submission order.
  serial,
  // Several blocks at once on the worker pool; barrier blocks run alone.
  concurrent,
};

// Options of a submitted block or work item.
enum class DispatchWorkItemFlags {
  none,
  // On a concurrent queue of one's own: wait for the blocks submitted before,
  // run alone, then let the later ones run. On serial queues it changes
  // nothing; on global queues it is ignored.
  barrier,
};

}  // namespace nimbrel

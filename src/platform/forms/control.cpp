/*
 * Implements the control base: the parent-child links, the Visible, Enabled and Hint setters, and
 * the RAII handle that unregisters a listener. The setters notify listeners only on a real change.
 * Each control holds its listener registry through a shared_ptr so a Subscription can keep it
 * weakly and unregister only while the registry still exists. changed() is the single path from a
 * setter to the listeners.
 */
#include "platform/forms/control.h"

#include <algorithm>

#include "platform/forms/form.h"

namespace sorvin::forms {

Subscription::Subscription(std::weak_ptr<detail::ListenerRegistryBase> registry, std::uint64_t id)
    : registry_(std::move(registry)), id_(id) {}

Subscription::Subscription(Subscription&& other) noexcept
    : registry_(std::move(other.registry_)), id_(other.id_) {
  // A zeroed id and an emptied weak pointer make the moved-from handle's destructor unregister
  // nothing.
  other.id_ = 0;
}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    // Drops the listener this handle already held before taking over the other one.
    reset();
    registry_ = std::move(other.registry_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

Subscription::~Subscription() { reset(); }

void Subscription::reset() {
  if (auto registry = registry_.lock()) {
    registry->remove(id_);
  }
  registry_.reset();
  id_ = 0;
}

Control::Control(ControlKind kind, std::string name, Control* parent)
    : kind_(kind),
      name_(std::move(name)),
      parent_(parent),
      registry_(std::make_shared<detail::ListenerRegistry<Control&, Change>>()) {
  // Registers with the parent here, matched by remove_child in the destructor.
  if (parent_ != nullptr) {
    parent_->add_child(this);
  }
}

Control::~Control() {
  // A form's own base destructor has nothing to tell itself (and is no longer a Form by then).
  if (kind_ != ControlKind::Form) {
    // Runs before leaving the parent, because OwnerForm needs the parent chain to reach the form
    // and clear any active-control or menu pointer to this control.
    if (Form* form = OwnerForm()) {
      form->forget_control(this);
    }
  }
  // Orphans the children so their own destructors do not call back into this destroyed parent.
  for (Control* child : children_) {
    child->parent_ = nullptr;
  }
  if (parent_ != nullptr) {
    parent_->remove_child(this);
  }
}

Form* Control::OwnerForm() {
  Control* top = this;
  while (top->parent_ != nullptr) {
    top = top->parent_;
  }
  return top->kind_ == ControlKind::Form ? static_cast<Form*>(top) : nullptr;
}

void Control::SetVisible(bool value) {
  if (visible_ != value) {
    visible_ = value;
    changed(Change::Visible);
  }
}

void Control::SetEnabled(bool value) {
  if (enabled_ != value) {
    enabled_ = value;
    changed(Change::Enabled);
  }
}

void Control::SetHint(std::string value) {
  if (hint_ != value) {
    hint_ = std::move(value);
    changed(Change::Hint);
  }
}

bool Control::Showing() const {
  for (const Control* control = this; control != nullptr; control = control->parent_) {
    if (!control->visible_) {
      return false;
    }
  }
  return true;
}

void Control::SetFocus() {
  if (Form* form = OwnerForm()) {
    form->set_active_control(this);
  }
  // Fires even when no form is at the top of the chain.
  changed(Change::Focus);
}

Subscription Control::subscribe(ChangeListener listener) { return registry_->add(std::move(listener)); }

void Control::changed(Change what) { registry_->notify(*this, what); }

void Control::add_child(Control* child) { children_.push_back(child); }

void Control::remove_child(Control* child) { std::erase(children_, child); }

}  // namespace sorvin::forms

// The default style's touch: a message that follows one of the same sender is drawn as its
// continuation, without picture and name.
window.transcriptStyle = Object.freeze({
  messageAdded: function (element, previous) {
    if (previous && previous.classList.contains('message') &&
        previous.dataset.sender === element.dataset.sender && previous.dataset.source === element.dataset.source)
      element.classList.add('continuation');
  }
});

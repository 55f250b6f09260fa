import { useId } from 'react';
import { Icon } from '../../components/Icon';
import { Modal } from '../../components/Modal';
import { fileSizeText, type BrowserUpload } from './browserUpload';

/** Names the chosen file before it is sent; Cancel, Close, Escape and the backdrop discard it. */
export function UploadDialog({ upload }: { upload: BrowserUpload }) {
  const id = useId();
  const { file, title, setTitle, discard, submit } = upload;
  if (!file) return null;

  return (
    <Modal onClose={discard} labelledBy={`${id}-title`}>
      <form
        className="modal upload-dialog"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <div className="upload-dialog__head">
          <div>
            <h2 id={`${id}-title`}>Upload recording</h2>
            <p>We’ll transcribe &amp; summarize it.</p>
          </div>
          <button type="button" className="icon-button" aria-label="Close" title="Close" onClick={discard}>
            <Icon name="close" />
          </button>
        </div>
        <label className="upload-dialog__label" htmlFor={`${id}-name`}>
          Title
        </label>
        <input dir="auto" id={`${id}-name`} className="input" value={title} maxLength={120} placeholder="Meeting title" data-autofocus onChange={(e) => setTitle(e.target.value)} />
        <p className="upload-dialog__file">
          <Icon name="record" size={16} />
          <span className="upload-dialog__name">{file.name}</span>
          <span>{fileSizeText(file.size)}</span>
        </p>
        <div className="modal__actions">
          <button type="button" className="button button--ghost" onClick={discard}>
            Cancel
          </button>
          <button type="submit" className="button button--primary">
            Save &amp; process
          </button>
        </div>
      </form>
    </Modal>
  );
}
